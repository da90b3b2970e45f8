#ifndef KVDEVICE_RECORDS_H
#define KVDEVICE_RECORDS_H
/* Included through kvdevice.h.
 *
 * Records that cross the exported interface. All are packed to one byte;
 * integers are little-endian and may sit unaligned. Slots are 0..7 inside
 * records and frames. Three ways to address channels:
 *   slot mask    bit i            = slot i
 *   channel mask bit 0/1          = channel A/B (bits 0..2 = channels 1..3 on
 *                                   high-voltage cards)
 *   pair mask    bit 2i / 2i + 1  = slot i channel A / B (u16)
 * Each record has a constructor (C++) that zeroes it or sets its defaults;
 * construct before filling. Records that copy a whole reply frame start with
 * the four frame header bytes and end with the trailer byte. */
#include "../kvdevice.h"

#ifdef __cplusplus
#include <string.h>
#define KV_RECORD_SIZE(T, n) static_assert(sizeof(T) == (n), #T " must be " #n " bytes")
#else
#define KV_RECORD_SIZE(T, n) _Static_assert(sizeof(T) == (n), #T " must be " #n " bytes")
#endif

/* Constructor that clears every byte of the record. */
#ifdef __cplusplus
#define KV_ZERO_CTOR(T) T() { memset(static_cast<void*>(this), 0, sizeof(T)); }
#else
#define KV_ZERO_CTOR(T)
#endif

#pragma pack(push, 1)

/* ---- Power and active-balance cards: switching -------------------------- */

/* value: 1 = output on, 2 = output off. */
typedef struct PowerCardOnOffStatus {
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t value;
    KV_ZERO_CTOR(PowerCardOnOffStatus)
} PowerCardOnOffStatus;
KV_RECORD_SIZE(PowerCardOnOffStatus, 3);

/* value: 1 = enable, 2 = disable. */
typedef struct PowerCardEnableStatus {
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t value;
    KV_ZERO_CTOR(PowerCardEnableStatus)
} PowerCardEnableStatus;
KV_RECORD_SIZE(PowerCardEnableStatus, 3);

/* operation: 1 = enable/disable, 2 = on/off, anything else sends nothing.
 * value as in the two records above. */
typedef struct ChannelSwitchParam {
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t operation;
    uint8_t value;
    KV_ZERO_CTOR(ChannelSwitchParam)
} ChannelSwitchParam;
KV_RECORD_SIZE(ChannelSwitchParam, 4);
/* The name some callers use for it. */
typedef ChannelSwitchParam PowerChannelParam;

/* ---- Power and active-balance cards: modes (command 0x0C) --------------- */

/* Mode codes: 1 source, 2 CC, 3 CR, 4 CP, 5 CV, 6 active balance;
 * 0 in a read-back item = channel not configured. */
enum {
    KV_MODE_NONE = 0,
    KV_MODE_SOURCE = 1,
    KV_MODE_CC = 2,
    KV_MODE_CR = 3,
    KV_MODE_CP = 4,
    KV_MODE_CV = 5,
    KV_MODE_BALANCE = 6
};

/* Index into ModeValues.values. */
enum {
    KV_MV_UNUSED0 = 0,
    KV_MV_SOURCE_VOLTAGE = 1,   /* mV */
    KV_MV_SINK_CC = 2,          /* 0.1 mA */
    KV_MV_SINK_CR = 3,          /* ohm */
    KV_MV_SINK_CP = 4,          /* mW */
    KV_MV_SOURCE_MAX_VOLTAGE = 5, /* mV */
    KV_MV_SOURCE_MAX_CURRENT = 6, /* mA */
    KV_MV_MICROAMP = 7,         /* 2 = on, 0 = off */
    KV_MV_UNUSED8 = 8,
    KV_MV_CV = 9,               /* mV, sink CV and active balance */
    KV_MV_REMOTE_SENSE = 10,    /* 1 = on, 0 = off */
    KV_MV_COUNT = 11
};

/* The eleven u16 values that follow the mode byte of command 0x0C. */
typedef struct ModeValues {
    uint16_t values[11];
    KV_ZERO_CTOR(ModeValues)
} ModeValues;
KV_RECORD_SIZE(ModeValues, 22);

typedef struct SourceModeFormat {
    uint8_t slotMask;
    uint8_t channelMask;
    uint16_t outputVoltage;   /* mV; 0 is refused */
    uint16_t maxVoltage;      /* mV */
    uint16_t maxCurrent;      /* mA */
    uint8_t microAmpMonitor;  /* nonzero = on */
    uint8_t remoteSense;      /* nonzero = on */
#ifdef __cplusplus
    SourceModeFormat()
        : slotMask(0), channelMask(0), outputVoltage(0), maxVoltage(4000),
          maxCurrent(3500), microAmpMonitor(0), remoteSense(0) {}
#endif
} SourceModeFormat;
KV_RECORD_SIZE(SourceModeFormat, 10);

typedef struct SourceModeFormat2 {
    uint16_t pairMask;
    uint16_t outputVoltage;
    uint16_t maxVoltage;
    uint16_t maxCurrent;
    uint8_t microAmpMonitor;
    uint8_t remoteSense;
#ifdef __cplusplus
    SourceModeFormat2()
        : pairMask(0), outputVoltage(0), maxVoltage(4000), maxCurrent(3500),
          microAmpMonitor(0), remoteSense(0) {}
#endif
} SourceModeFormat2;
KV_RECORD_SIZE(SourceModeFormat2, 10);

/* mode 2 CC, 3 CR, 4 CP, 5 CV; value in the unit of that mode; 0 is refused. */
typedef struct SinkModeFormat {
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t mode;
    uint16_t value;
    KV_ZERO_CTOR(SinkModeFormat)
} SinkModeFormat;
KV_RECORD_SIZE(SinkModeFormat, 5);

typedef struct SinkModeFormat2 {
    uint16_t pairMask;
    uint8_t mode;
    uint16_t value;
    KV_ZERO_CTOR(SinkModeFormat2)
} SinkModeFormat2;
KV_RECORD_SIZE(SinkModeFormat2, 5);

typedef struct BalanceModeFormat {
    uint8_t slotMask;
    uint8_t channelMask;
    uint16_t voltage;     /* mV, constant voltage of the balance load */
    uint16_t maxCurrent;  /* mA */
    uint8_t remoteSense;
    KV_ZERO_CTOR(BalanceModeFormat)
} BalanceModeFormat;
KV_RECORD_SIZE(BalanceModeFormat, 7);

typedef struct BalanceModeFormat2 {
    uint16_t pairMask;
    uint16_t voltage;
    uint16_t maxCurrent;
    KV_ZERO_CTOR(BalanceModeFormat2)
} BalanceModeFormat2;
KV_RECORD_SIZE(BalanceModeFormat2, 6);

/* Mode and values sent unchanged. */
typedef struct PowerCardFormat {
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t mode;
    ModeValues values;
    KV_ZERO_CTOR(PowerCardFormat)
} PowerCardFormat;
KV_RECORD_SIZE(PowerCardFormat, 25);

typedef struct PowerCardFormat2 {
    uint16_t pairMask;
    uint8_t mode;
    ModeValues values;
    KV_ZERO_CTOR(PowerCardFormat2)
} PowerCardFormat2;
KV_RECORD_SIZE(PowerCardFormat2, 25);

/* One item of the configuration read-back (reply 0x22). */
typedef struct PowerChannelFormat {
    uint8_t slot;      /* 0..7 */
    uint8_t channel;   /* 0 = A, 1 = B */
    uint8_t mode;      /* 0 = not configured */
    ModeValues values;
    KV_ZERO_CTOR(PowerChannelFormat)
} PowerChannelFormat;
KV_RECORD_SIZE(PowerChannelFormat, 25);

/* Argument of SetPowerCard: one record for every power-card mode. */
typedef struct PowerCardParam {
    uint8_t reserved0;          /* not read */
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t mode;               /* 1..5, others send nothing */
    uint16_t outputVoltage;
    uint16_t maxVoltage;
    uint16_t maxCurrent;
    uint16_t reserved10;        /* not read */
    uint16_t ccValue;
    uint16_t crValue;
    uint16_t cpValue;
    uint16_t microAmpMonitor;   /* nonzero = on */
    uint16_t reserved20;        /* not read */
    uint16_t cvValue;
    uint16_t remoteSense;       /* nonzero = on */
#ifdef __cplusplus
    /* The stress-test callers rely on these presets. */
    PowerCardParam()
    {
        memset(static_cast<void*>(this), 0, sizeof(*this));
        reserved0 = 3;
        maxVoltage = 6000;
        maxCurrent = 4000;
        remoteSense = 1;
    }
#endif
} PowerCardParam;
KV_RECORD_SIZE(PowerCardParam, 26);

/* Argument of SetBalanceCard. */
typedef struct BalanceCardParam {
    uint8_t slotMask;
    uint8_t channelMask;
    uint8_t mode;               /* 1..6, others send nothing */
    uint8_t reserved3;          /* not read */
    uint16_t outputVoltage;
    uint16_t maxVoltage;
    uint16_t maxCurrent;        /* also the balance maximum current */
    uint16_t reserved10;        /* not read */
    uint16_t cvValue;           /* also the balance voltage */
    uint16_t crValue;
    uint16_t ccValue;
    uint16_t cpValue;
    uint16_t microAmpMonitor;   /* nonzero = on */
    uint16_t remoteSense;       /* nonzero = on */
    KV_ZERO_CTOR(BalanceCardParam)
} BalanceCardParam;
KV_RECORD_SIZE(BalanceCardParam, 24);

/* One result byte per channel at index slot * 2 + channel (0 = A, 1 = B);
 * 0xFF where no reply came. Filled by replies 0x0A, 0x0C and 0xC0. */
typedef struct ChannelResults {
    uint8_t result[16];
    KV_ZERO_CTOR(ChannelResults)
} ChannelResults;
KV_RECORD_SIZE(ChannelResults, 16);

/* ---- System records ----------------------------------------------------- */

/* The rack's network and CAN settings (reply 0x21). */
typedef struct SystemInfo {
    uint32_t canIndex;
    uint32_t canBaudRate;        /* bit/s */
    uint8_t impedanceMatching;   /* nonzero = on */
    uint8_t ip[4];               /* first octet first */
    uint8_t mac[6];
    uint8_t subnetMask[4];
    uint8_t gateway[4];
    KV_ZERO_CTOR(SystemInfo)
} SystemInfo;
KV_RECORD_SIZE(SystemInfo, 27);

/* Default rack address of a fresh SystemFormatConfig. */
#define KV_DEFAULT_RACK_IP "192.168.1.100"

/* Argument of SetBatterySystemFormat. Texts are dotted-decimal IPv4,
 * NUL-terminated, at most 19 characters. */
typedef struct SystemFormatConfig {
    uint32_t canIndex;
    uint32_t canBaudRate;
    uint8_t impedanceMatching;
    char ipText[20];
    char maskText[20];
    char gatewayText[20];
#ifdef __cplusplus
    SystemFormatConfig()
    {
        memset(static_cast<void*>(this), 0, sizeof(*this));
        memcpy(ipText, KV_DEFAULT_RACK_IP, sizeof(KV_DEFAULT_RACK_IP));
    }
#endif
} SystemFormatConfig;
KV_RECORD_SIZE(SystemFormatConfig, 69);

/* Argument of SetSystemConfig. The reserved bytes are not read. */
typedef struct SystemConfigParam {
    uint8_t canIndex;            /* widened to u32 */
    uint8_t reserved1;
    uint32_t canBaudRate;
    uint8_t reserved6[4];
    uint8_t impedanceMatching;   /* nonzero = on */
    uint8_t reserved11[4];
    char ipText[20];             /* NUL-terminated */
    KV_ZERO_CTOR(SystemConfigParam)
} SystemConfigParam;
KV_RECORD_SIZE(SystemConfigParam, 35);

/* One card's serial number for SendCardSNtoARM; sent unchanged. */
typedef struct CardSN {
    uint8_t slot;
    uint8_t ident;       /* second identification byte */
    uint8_t serial[32];  /* no terminator required */
    KV_ZERO_CTOR(CardSN)
} CardSN;
KV_RECORD_SIZE(CardSN, 34);

/* Result per card; 255 = no reply. */
typedef struct CardSNret {
    uint8_t slot;
    uint8_t result;
#ifdef __cplusplus
    CardSNret() : slot(255), result(255) {}
#endif
} CardSNret;
KV_RECORD_SIZE(CardSNret, 2);

/* One slot element of the version reply. */
/* Card-type codes by which the rack reports a slot's card; any other code
 * names no card the program knows. */
enum {
    KV_CARD_NONE = 0,
    KV_CARD_POWER = 3,
    KV_CARD_RESISTANCE = 4,
    KV_CARD_DIGITAL = 5,
    KV_CARD_RELAY = 6,
    KV_CARD_ANALOG = 7,
    KV_CARD_ACTIVE_BALANCE = 8,
    KV_CARD_CHARGE_SIGNAL = 9,
    KV_CARD_TOTAL_VOLTAGE = 10,
    KV_CARD_PROGRAM_LOAD = 12,
    KV_CARD_UNRECOGNISED = 255
};

typedef struct SlotCardVersion {
    uint8_t slot;
    uint8_t cardType;     /* card-type code (KV_CARD_*); 0 = empty slot */
    uint8_t version[3];   /* carried, not interpreted */
    uint8_t extra[9];     /* carried, not interpreted */
    uint8_t text[32];     /* carried, not interpreted */
    KV_ZERO_CTOR(SlotCardVersion)
} SlotCardVersion;
KV_RECORD_SIZE(SlotCardVersion, 46);

/* Frame header and trailer of the records that copy a whole reply frame.
 * Fresh records hold 0x02, 0, 0 and trailer 0. */
#ifdef __cplusplus
#define KV_FRAME_COPY_CTOR(T)                \
    T()                                      \
    {                                        \
        memset(static_cast<void*>(this), 0, sizeof(T));          \
        start = 0x02;                        \
    }
#else
#define KV_FRAME_COPY_CTOR(T)
#endif

/* The version reply frame 0x08 kept whole. */
typedef struct BatteryVersionInfo {
    uint8_t start;
    uint8_t command;
    uint16_t length;
    SlotCardVersion slot[8];  /* "slots" would clash with the Qt keyword macro */
    SystemInfo system;
    char mainBoardVersion[11];   /* no terminator needed */
    char systemVersion[11];
    char softwareVersion[11];
    uint8_t extra[32];           /* not interpreted */
    uint8_t trailer;
    KV_FRAME_COPY_CTOR(BatteryVersionInfo)
} BatteryVersionInfo;
KV_RECORD_SIZE(BatteryVersionInfo, 465);

/* ---- Monitoring records -------------------------------------------------- */

typedef struct ChannelMonitorData {
    uint16_t reserved0;      /* not interpreted */
    uint16_t voltage;        /* 0.1 mV */
    uint16_t reserved4;      /* not interpreted */
    uint32_t sourceCurrent;  /* 0.1 uA delivered in source operation */
    uint32_t sinkCurrent;    /* 0.1 uA taken in load operation */
    uint8_t extra[2];        /* not interpreted */
    KV_ZERO_CTOR(ChannelMonitorData)
} ChannelMonitorData;
KV_RECORD_SIZE(ChannelMonitorData, 16);

typedef struct SlotMonitorInfo {
    uint8_t slot;        /* 0..7 */
    uint8_t present;     /* nonzero = this element carries data */
    uint8_t channelA;    /* 0 = channel A absent */
    ChannelMonitorData dataA;
    uint8_t channelB;    /* 0 = channel B absent */
    ChannelMonitorData dataB;
    KV_ZERO_CTOR(SlotMonitorInfo)
} SlotMonitorInfo;
KV_RECORD_SIZE(SlotMonitorInfo, 36);

/* The monitor reply frame 0x09 kept whole. */
typedef struct PowerCardMonitorInfo {
    uint8_t start;
    uint8_t command;
    uint16_t length;
    SlotMonitorInfo slot[8];  /* "slots" would clash with the Qt keyword macro */
    uint8_t trailer;
    KV_FRAME_COPY_CTOR(PowerCardMonitorInfo)
} PowerCardMonitorInfo;
KV_RECORD_SIZE(PowerCardMonitorInfo, 293);

typedef struct SlotOTPInfo {
    uint8_t b0;
    uint8_t b1;
    uint8_t b2;
    uint32_t value;
    KV_ZERO_CTOR(SlotOTPInfo)
} SlotOTPInfo;
KV_RECORD_SIZE(SlotOTPInfo, 7);

/* The reply frame 0x04 kept whole. */
typedef struct PowerCardMonitorOTPInfo {
    uint8_t start;
    uint8_t command;
    uint16_t length;
    SlotOTPInfo slot[8];  /* "slots" would clash with the Qt keyword macro */
    uint8_t trailer;
    KV_FRAME_COPY_CTOR(PowerCardMonitorOTPInfo)
} PowerCardMonitorOTPInfo;
KV_RECORD_SIZE(PowerCardMonitorOTPInfo, 61);

typedef struct ChannelCalibration {
    uint8_t channel;
    float mACurrent[2];   /* milliampere range */
    float uACurrent[2];   /* microampere range */
    float voltage[4];
#ifdef __cplusplus
    ChannelCalibration() : channel(0)
    {
        for (int i = 0; i < 2; ++i) mACurrent[i] = uACurrent[i] = 0.0f;
        for (int i = 0; i < 4; ++i) voltage[i] = 0.0f;
    }
#endif
} ChannelCalibration;
KV_RECORD_SIZE(ChannelCalibration, 33);

/* One item of reply 0x84; the first entryCount entries are meaningful. */
typedef struct PowerCardCalibrationInfo {
    uint8_t slot;
    uint8_t second;       /* not interpreted */
    uint8_t entryCount;   /* at most 3 */
    ChannelCalibration entries[3];
#ifdef __cplusplus
    /* entryCount has no default value; it starts at 0 rather than garbage. */
    PowerCardCalibrationInfo() : slot(0), second(0), entryCount(0) {}
#endif
} PowerCardCalibrationInfo;
KV_RECORD_SIZE(PowerCardCalibrationInfo, 102);

/* ---- High-voltage power cards (three channels per slot) ------------------ */

/* Layout shared by the two mode records. */
typedef struct ConstVolModeFormat {
    uint8_t slotMask;
    uint8_t channelMask;   /* channels 1..3 */
    float voltage;         /* set value */
    int32_t second;
    int32_t third;
    uint8_t flagOne;
    uint8_t flagTwo;
#ifdef __cplusplus
    ConstVolModeFormat()
        : slotMask(0), channelMask(0), voltage(0.0f), second(0), third(0),
          flagOne(0), flagTwo(0) {}
#endif
} ConstVolModeFormat;
KV_RECORD_SIZE(ConstVolModeFormat, 16);

typedef struct ConstCurModeFormat {
    uint8_t slotMask;
    uint8_t channelMask;
    int32_t current;       /* set value */
    int32_t second;
    int32_t third;
    uint8_t flagOne;
    uint8_t flagTwo;
    KV_ZERO_CTOR(ConstCurModeFormat)
} ConstCurModeFormat;
KV_RECORD_SIZE(ConstCurModeFormat, 16);

/* value: 1 = on or enable, 0 = off or disable. */
typedef struct HightPreSwitchStatus {
    uint8_t slotMask;
    uint8_t channelMask;   /* channels 1..3 */
    uint8_t value;
    KV_ZERO_CTOR(HightPreSwitchStatus)
} HightPreSwitchStatus;
KV_RECORD_SIZE(HightPreSwitchStatus, 3);

/* One result byte per channel at index slot * 3 + channel (0..2);
 * 0xFF where no reply came. */
typedef struct HightPreChannelResults {
    uint8_t result[24];
    KV_ZERO_CTOR(HightPreChannelResults)
} HightPreChannelResults;
KV_RECORD_SIZE(HightPreChannelResults, 24);

/* One item of reply 0x92, carried as received. */
typedef struct HightPreChannelFormat {
    uint8_t bytes[29];
    KV_ZERO_CTOR(HightPreChannelFormat)
} HightPreChannelFormat;
KV_RECORD_SIZE(HightPreChannelFormat, 29);

/* Not interpreted by the library. */
typedef struct HightPreChannelMonitor {
    uint32_t value0;
    uint32_t value4;
    uint8_t b8;
    uint8_t b9;
    uint8_t b10;
    KV_ZERO_CTOR(HightPreChannelMonitor)
} HightPreChannelMonitor;
KV_RECORD_SIZE(HightPreChannelMonitor, 11);

typedef struct HightPreSlotMonitorInfo {
    uint8_t b0;
    uint8_t b1;
    uint8_t b2;
    HightPreChannelMonitor channel1;
    uint8_t b14;
    uint8_t b15;
    HightPreChannelMonitor channel2;
    uint8_t b27;
    uint8_t b28;
    HightPreChannelMonitor channel3;
    uint8_t b40;
    KV_ZERO_CTOR(HightPreSlotMonitorInfo)
} HightPreSlotMonitorInfo;
KV_RECORD_SIZE(HightPreSlotMonitorInfo, 41);

/* The reply frame 0x93 kept whole. */
typedef struct HightPreMonitorInfo {
    uint8_t start;
    uint8_t command;
    uint16_t length;
    HightPreSlotMonitorInfo slot[8];  /* "slots" would clash with the Qt keyword macro */
    uint8_t trailer;
    KV_FRAME_COPY_CTOR(HightPreMonitorInfo)
} HightPreMonitorInfo;
KV_RECORD_SIZE(HightPreMonitorInfo, 333);

/* Payload of reply 0x98; 0xFF until a reply fills it. */
typedef struct HightPreWarningInfo {
    uint8_t bytes[128];
#ifdef __cplusplus
    HightPreWarningInfo() { memset(bytes, 0xFF, sizeof(bytes)); }
#endif
} HightPreWarningInfo;
KV_RECORD_SIZE(HightPreWarningInfo, 128);

typedef struct HightPreChannelCalibration {
    float values[12];
#ifdef __cplusplus
    HightPreChannelCalibration()
    {
        for (int i = 0; i < 12; ++i) values[i] = 0.0f;
    }
#endif
} HightPreChannelCalibration;
KV_RECORD_SIZE(HightPreChannelCalibration, 48);

/* One item of reply 0x9B. */
typedef struct HightPreCalibrationInfo {
    uint8_t first;
    uint8_t entryCount;   /* at most 3 */
    HightPreChannelCalibration entries[3];
#ifdef __cplusplus
    HightPreCalibrationInfo() : first(0), entryCount(0) {}
#endif
} HightPreCalibrationInfo;
KV_RECORD_SIZE(HightPreCalibrationInfo, 146);

/* Payload of replies 0x99 and 0x9A; status (byte 1) is what the calls return. */
typedef struct HightPreCalibrationResult {
    uint8_t b0;
    uint8_t status;
    uint8_t b2;
    uint8_t b3;
    uint32_t value;
    KV_ZERO_CTOR(HightPreCalibrationResult)
} HightPreCalibrationResult;
KV_RECORD_SIZE(HightPreCalibrationResult, 8);

#pragma pack(pop)

#endif /* KVDEVICE_RECORDS_H */
