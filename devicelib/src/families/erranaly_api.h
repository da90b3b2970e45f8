// Error-analysis card: the firmware acknowledgement as the dispatch table
// routes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dispatch.h"

namespace kv {

// Reply 0x34: signals the store's UploadAckEvent with payload byte 0 and
// hands the byte to the upload running on that connection, if any. Each
// upload collects its acknowledgements afresh, so neither an error byte nor
// a late acknowledgement of an earlier upload carries over into it.
void DecodeFirmwareAck(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);

}  // namespace kv
