#include <gtest/gtest.h>

#include <QMetaType>

#include "SlotRecords.h"

TEST(SlotRecords, DefaultsAreDefinedIncludingUnsetFields) {
  const PowerCardConfig c;
  EXPECT_EQ(c.mode, 0u);
  EXPECT_EQ(c.offFlag, 1u);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.sourceCurrentLimit, 3000);
  EXPECT_EQ(c.sourceVoltageLimit, 5500);
  EXPECT_EQ(c.reserved0, 0u);
  EXPECT_EQ(c.reserved1, 0u);

  const CardInfo info;
  EXPECT_EQ(info.present, 0);  // left to chance by the original record
  EXPECT_EQ(info.channel, 0);
  EXPECT_EQ(info.voltage, 0.f);

  const ProgramLoadStatus st;
  EXPECT_EQ(st.enabled, 0);
  EXPECT_EQ(st.offFlag, 1u);
  EXPECT_EQ(st.slotNumber, 0u);
  EXPECT_EQ(st.cardType, 0u);

  const SlotCardData d;
  EXPECT_EQ(d.stateBytes, QVector<uint8_t>(32, 0));
  EXPECT_EQ(d.stateSpare, 0);
  EXPECT_EQ(d.textSpare, 0);
  EXPECT_EQ(d.channelTexts.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  for (const QString& t : d.channelTexts) EXPECT_TRUE(t.isEmpty());
  ASSERT_EQ(d.channelConfigs.size(), 2);
  EXPECT_EQ(d.channelConfigs[1].offFlag, 1u);
  EXPECT_EQ(d.slotNumber, 0);
  EXPECT_EQ(d.cardType, 0);
}

TEST(SlotRecords, SlotCardDataCopiesAreIndependent) {
  SlotCardData a;
  a.slotNumber = 3;
  a.channelTexts[0] = "0";
  SlotCardData b = a;
  b.channelTexts[0] = "changed";
  b.channelConfigs[0].mode = ChannelModeCC;
  b.stateBytes[5] = 9;
  EXPECT_EQ(a.channelTexts[0], "0");
  EXPECT_EQ(a.channelConfigs[0].mode, 0u);
  EXPECT_EQ(a.stateBytes[5], 0);
  EXPECT_EQ(b.slotNumber, 3);
}

TEST(SlotRecords, CardInfoRegistersOnceUnderItsName) {
  CardInfo first;
  const int id = QMetaType::type("CardInfo");
  CardInfo second;
  EXPECT_NE(id, QMetaType::UnknownType);
  EXPECT_EQ(QMetaType::type("CardInfo"), id);
  EXPECT_EQ(qMetaTypeId<CardInfo>(), id);
}

TEST(SlotRecords, ModeNames) {
  const struct {
    uint32_t mode;
    const char* name;
  } rows[] = {{0, "DIS"}, {1, "Source"}, {2, "CC"}, {3, "CR"}, {4, "CP"},
              {5, "CV"},  {6, "BL"},     {7, "DIS"}, {255, "DIS"}, {0xFFFFFFFFu, "DIS"}};
  for (const auto& r : rows)
    EXPECT_EQ(ChannelModeName(static_cast<ChannelMode>(r.mode)), QString(r.name)) << "mode " << r.mode;
}
