// The look of the page beyond its form.
#include "Ravomatic.h"

void Ravomatic::ArrangeLayout() {}
