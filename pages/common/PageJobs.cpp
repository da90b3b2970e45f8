#include "PageJobs.h"

#include <QMetaObject>

namespace kvpage {

// Posted to this object, so a call for a page that is gone is dropped with it.
PageJobs::PageJobs(std::function<void(unsigned int)> closeHandle, QObject* parent)
    : QObject(parent),
      runner_([this](JobRunner::Call call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
              std::move(closeHandle)) {}

PageJobs::~PageJobs() = default;

}  // namespace kvpage
