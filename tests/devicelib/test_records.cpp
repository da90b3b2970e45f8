// Layout and defaults of the exported records: callers and the rack rely on
// every byte offset, so a reordered or padded field must fail here.
#include <kvdevice.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the object's raw memory, padding included, so a comparison catches wrong values as well
// as unexpected gaps.
std::vector<uint8_t> BytesOf(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& r)
{
    // Temporaries may be passed, because the bytes are copied out before the temporary ends. The
    // vector is as long as the record, so comparing it with a literal list also checks the
    // record's size.
    return BytesOf(&r, sizeof(T));
}

struct OffsetCase {
    const char* name;
    size_t actual;
    size_t expected;
};

TEST(Records, FieldOffsetsMatchTheWireLayout)
{
    // The offsets leave no room for alignment gaps: in SystemInfo, ip starts at 9, mac four bytes
    // later at 13, subnetMask six bytes later at 19 and gateway at 23. The texts of
    // SystemFormatConfig lie 20 bytes apart at 9, 29 and 49. Widening a field shifts those behind
    // it, so several rows of one record can fail for a single change.
    const OffsetCase cases[] = {
        {"SourceModeFormat.maxVoltage", offsetof(SourceModeFormat, maxVoltage), 4},
        {"SourceModeFormat.remoteSense", offsetof(SourceModeFormat, remoteSense), 9},
        {"SourceModeFormat2.outputVoltage", offsetof(SourceModeFormat2, outputVoltage), 2},
        {"SinkModeFormat.value", offsetof(SinkModeFormat, value), 3},
        {"SinkModeFormat2.value", offsetof(SinkModeFormat2, value), 3},
        {"BalanceModeFormat.remoteSense", offsetof(BalanceModeFormat, remoteSense), 6},
        {"PowerCardFormat.values", offsetof(PowerCardFormat, values), 3},
        {"PowerCardFormat2.values", offsetof(PowerCardFormat2, values), 3},
        {"PowerCardParam.ccValue", offsetof(PowerCardParam, ccValue), 12},
        {"PowerCardParam.microAmpMonitor", offsetof(PowerCardParam, microAmpMonitor), 18},
        {"PowerCardParam.cvValue", offsetof(PowerCardParam, cvValue), 22},
        {"PowerCardParam.remoteSense", offsetof(PowerCardParam, remoteSense), 24},
        {"BalanceCardParam.cvValue", offsetof(BalanceCardParam, cvValue), 12},
        {"BalanceCardParam.cpValue", offsetof(BalanceCardParam, cpValue), 18},
        {"BalanceCardParam.remoteSense", offsetof(BalanceCardParam, remoteSense), 22},
        {"SystemInfo.impedanceMatching", offsetof(SystemInfo, impedanceMatching), 8},
        {"SystemInfo.ip", offsetof(SystemInfo, ip), 9},
        {"SystemInfo.mac", offsetof(SystemInfo, mac), 13},
        {"SystemInfo.subnetMask", offsetof(SystemInfo, subnetMask), 19},
        {"SystemInfo.gateway", offsetof(SystemInfo, gateway), 23},
        {"SystemFormatConfig.ipText", offsetof(SystemFormatConfig, ipText), 9},
        {"SystemFormatConfig.maskText", offsetof(SystemFormatConfig, maskText), 29},
        {"SystemFormatConfig.gatewayText", offsetof(SystemFormatConfig, gatewayText), 49},
        {"SystemConfigParam.canBaudRate", offsetof(SystemConfigParam, canBaudRate), 2},
        {"SystemConfigParam.impedanceMatching", offsetof(SystemConfigParam, impedanceMatching), 10},
        {"SystemConfigParam.ipText", offsetof(SystemConfigParam, ipText), 15},
        {"BatteryVersionInfo.slot", offsetof(BatteryVersionInfo, slot), 4},
        {"BatteryVersionInfo.system", offsetof(BatteryVersionInfo, system), 372},
        {"BatteryVersionInfo.mainBoardVersion", offsetof(BatteryVersionInfo, mainBoardVersion), 399},
        {"BatteryVersionInfo.systemVersion", offsetof(BatteryVersionInfo, systemVersion), 410},
        {"BatteryVersionInfo.softwareVersion", offsetof(BatteryVersionInfo, softwareVersion), 421},
        {"BatteryVersionInfo.extra", offsetof(BatteryVersionInfo, extra), 432},
        {"BatteryVersionInfo.trailer", offsetof(BatteryVersionInfo, trailer), 464},
        {"SlotMonitorInfo.channelB", offsetof(SlotMonitorInfo, channelB), 19},
        {"SlotMonitorInfo.dataB", offsetof(SlotMonitorInfo, dataB), 20},
        {"ChannelMonitorData.sourceCurrent", offsetof(ChannelMonitorData, sourceCurrent), 6},
        {"ChannelMonitorData.sinkCurrent", offsetof(ChannelMonitorData, sinkCurrent), 10},
        {"PowerCardMonitorInfo.trailer", offsetof(PowerCardMonitorInfo, trailer), 292},
        {"PowerCardCalibrationInfo.entries", offsetof(PowerCardCalibrationInfo, entries), 3},
        {"ConstVolModeFormat.third", offsetof(ConstVolModeFormat, third), 10},
        {"ConstCurModeFormat.flagOne", offsetof(ConstCurModeFormat, flagOne), 14},
        {"HightPreSlotMonitorInfo.channel2", offsetof(HightPreSlotMonitorInfo, channel2), 16},
        {"HightPreSlotMonitorInfo.channel3", offsetof(HightPreSlotMonitorInfo, channel3), 29},
        {"HightPreSlotMonitorInfo.b40", offsetof(HightPreSlotMonitorInfo, b40), 40},
        {"HightPreMonitorInfo.trailer", offsetof(HightPreMonitorInfo, trailer), 332},
        {"HightPreCalibrationInfo.entries", offsetof(HightPreCalibrationInfo, entries), 2},
        {"HightPreCalibrationResult.value", offsetof(HightPreCalibrationResult, value), 4},
    };
    // EXPECT_EQ lets the loop go on, so one run names each listed field that moved.
    for (const OffsetCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(Records, ConstructorsSetTheirDefaults)
{
    // A0 0F at offset 4 is maxVoltage, 4000, and AC 0D at offset 6 is 3500. The same two presets
    // appear at value indexes 5 and 6 of the source frame in test_power_protocol.cpp.
    SourceModeFormat src;
    EXPECT_EQ(BytesOf(src), (std::vector<uint8_t>{0, 0, 0, 0, 0xA0, 0x0F, 0xAC, 0x0D, 0, 0}));
    // The bytes are the same although this record selects channels with one pairMask instead of a
    // slot and a channel mask.
    SourceModeFormat2 src2;
    EXPECT_EQ(BytesOf(src2), (std::vector<uint8_t>{0, 0, 0, 0, 0xA0, 0x0F, 0xAC, 0x0D, 0, 0}));

    // A fresh result reads 255 in both bytes, which keeps it distinct from one filled with zeros.
    CardSNret ret;
    EXPECT_EQ(BytesOf(ret), (std::vector<uint8_t>{255, 255}));

    SystemFormatConfig cfg;
    EXPECT_STREQ(cfg.ipText, KV_DEFAULT_RACK_IP);
    EXPECT_EQ(cfg.maskText[0], '\0');
    EXPECT_EQ(cfg.gatewayText[0], '\0');
    // The unary plus passes a value instead of the member itself. EXPECT_EQ takes its arguments by
    // reference, and a reference to a field of a packed record can be misaligned or rejected by
    // the compiler.
    EXPECT_EQ(+cfg.canIndex, 0u);

    PowerCardParam param;
    // Bytes not set below must be zero, and the record must be 26 bytes long. The 6000 (0x1770) at
    // offset 6 is the preset that the composite source test reads back at value index 5.
    std::vector<uint8_t> wantParam(26, 0);
    wantParam[0] = 3;
    wantParam[6] = 0x70;  // 6000
    wantParam[7] = 0x17;
    wantParam[8] = 0xA0;  // 4000
    wantParam[9] = 0x0F;
    wantParam[24] = 1;    // remote sense
    EXPECT_EQ(BytesOf(param), wantParam);

    // Comparing whole vectors also fixes the record size at 128 bytes.
    HightPreWarningInfo warn;
    EXPECT_EQ(BytesOf(warn), std::vector<uint8_t>(128, 0xFF));

    // Records that are all zero when fresh.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> zeroed = {
        {"SystemInfo", BytesOf(SystemInfo())},
        {"BalanceCardParam", BytesOf(BalanceCardParam())},
        {"ChannelResults", BytesOf(ChannelResults())},
        {"HightPreChannelResults", BytesOf(HightPreChannelResults())},
        {"PowerCardCalibrationInfo", BytesOf(PowerCardCalibrationInfo())},
        {"HightPreCalibrationInfo", BytesOf(HightPreCalibrationInfo())},
        {"ConstVolModeFormat", BytesOf(ConstVolModeFormat())},
        {"HightPreCalibrationResult", BytesOf(HightPreCalibrationResult())},
    };
    // The expected vector takes its length from the record, so only the content is checked here,
    // not the size.
    for (const auto& z : zeroed)
        EXPECT_EQ(z.second, std::vector<uint8_t>(z.second.size(), 0)) << z.first;
}

TEST(Records, FrameCopiesStartWithAnEmptyHeaderAndZeroTrailer)
{
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"BatteryVersionInfo", BytesOf(BatteryVersionInfo())},
        {"PowerCardMonitorInfo", BytesOf(PowerCardMonitorInfo())},
        {"PowerCardMonitorOTPInfo", BytesOf(PowerCardMonitorOTPInfo())},
        {"HightPreMonitorInfo", BytesOf(HightPreMonitorInfo())},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> want(c.second.size(), 0);
        // The start byte 0x02 is the only nonzero one. The trailer stays 0, so a fresh copy does
        // not end in 0x03 as a built frame does.
        want[0] = 0x02;
        EXPECT_EQ(c.second, want) << c.first;
    }
}

TEST(Records, MultiByteFieldsAreLittleEndianAndUnaligned)
{
    SinkModeFormat2 sink;
    sink.pairMask = 0x0080;  // slot 3 channel B
    sink.mode = 3;
    // value starts at the odd offset 3, right after the mode byte; with normal alignment a 16-bit
    // field would move to 4 and the record would grow to six bytes.
    sink.value = 0x1234;
    EXPECT_EQ(BytesOf(sink), (std::vector<uint8_t>{0x80, 0x00, 0x03, 0x34, 0x12}));

    SystemInfo info;
    // 500000 is 0x0007A120, so the bytes from offset 4 on are 20 A1 07; the top byte is zero and
    // is not checked.
    info.canBaudRate = 500000;
    EXPECT_EQ(BytesOf(info).at(4), 0x20);
    EXPECT_EQ(BytesOf(info).at(5), 0xA1);
    EXPECT_EQ(BytesOf(info).at(6), 0x07);
}

}  // namespace
