#include "config/settings.h"

#include <gtest/gtest.h>

#include "base/exception.h"
#include "group/build_group.h"

namespace vandric {
namespace {

TEST(SettingsTest, DefaultsOfAnUntouchedRecord) {
  const Settings s;
  EXPECT_TRUE(s.optionNames.empty());
  EXPECT_FALSE(s.crossNumbers);
  EXPECT_FALSE(s.orderClassStatistics);
  EXPECT_FALSE(s.multiplicityClassStatistics);
  EXPECT_FALSE(s.screenDisplay);
  EXPECT_FALSE(s.blockAlgorithm);
  EXPECT_TRUE(s.sequenceOutput);
  EXPECT_EQ(s.lowerBound, 1);
  EXPECT_EQ(s.upperBound, 0);
  EXPECT_EQ(s.displayDepth, 0);
  EXPECT_EQ(s.blockSize, 0);
  EXPECT_EQ(s.format, OutputFormat::Standard);
  EXPECT_TRUE(s.inputFile.empty());
  EXPECT_TRUE(s.sequenceFile.empty());
  EXPECT_TRUE(s.statsFile.empty());
  EXPECT_TRUE(s.requiredElements.empty());
  EXPECT_FALSE(s.hasGroup());
  EXPECT_TRUE(s.elements().forbiddenOrders().empty());
  EXPECT_TRUE(s.orderBounds.empty());
  EXPECT_EQ(s.inputFileName(), "");
  EXPECT_FALSE(s.hasInputFile());
}

// An empty sequenceFile or statsFile stands for a name the user did not give.
struct FileNameCase {
  std::vector<std::int32_t> moduli;
  std::string sequenceFile, statsFile;  // as stored by the options
  std::string expectedSequence, expectedStats;
};

// Each output name falls back on its own: modulus 12 with only "out.txt" stored gives "out.txt"
// and "12{Stats}.txt". With no moduli the group's name is empty, which leaves just the suffixes.
TEST(SettingsTest, FileNamesFallBackToTheGroupsName) {
  const std::vector<FileNameCase> cases = {
      {{5}, "", "", "5.txt", "5{Stats}.txt"},
      {{2, 4}, "", "", "2 4.txt", "2 4{Stats}.txt"},
      {{12}, "out.txt", "", "out.txt", "12{Stats}.txt"},
      {{12}, "", "s.txt", "12.txt", "s.txt"},
      {{}, "", "", ".txt", "{Stats}.txt"},
  };
  for (const FileNameCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.moduli) + " [" + c.sequenceFile + "] [" + c.statsFile +
                 "]");
    Settings s;
    s.makeGroup(c.moduli);
    s.sequenceFile = c.sequenceFile;
    s.statsFile = c.statsFile;
    EXPECT_EQ(s.sequenceFileName(), c.expectedSequence);
    EXPECT_EQ(s.statsFileName(), c.expectedStats);
    // Input has no fallback, so hasInputFile() stays false, while hasStatsFile() is true even when
    // no statistics name was stored.
    EXPECT_EQ(s.defaultFileName(FileNameKind::InputFile), "");
    EXPECT_EQ(s.inputFileName(), "");
    EXPECT_FALSE(s.hasInputFile());
    EXPECT_TRUE(s.hasStatsFile());
  }
}

TEST(SettingsTest, InputFileNameIsWhatWasStored) {
  Settings s;
  s.makeGroup({5});
  s.inputFile = "in.txt";
  EXPECT_EQ(s.inputFileName(), "in.txt");
  EXPECT_TRUE(s.hasInputFile());
}

// A missing order is an error and not a default bound, so hasOrderBound() is the way to ask first.
TEST(SettingsTest, OrderBoundThrowsForAnOrderWithoutBound) {
  Settings s;
  s.orderBounds[4] = 2;
  EXPECT_TRUE(s.hasOrderBound(4));
  EXPECT_EQ(s.orderBound(4), 2);
  EXPECT_FALSE(s.hasOrderBound(3));
  try {
    s.orderBound(3);
    ADD_FAILURE() << "no exception";
  } catch (const CommandLineException& e) {
    EXPECT_EQ(e.reason, "Error");
  }
}

TEST(SettingsTest, SecondGroupReplacesTheFirstAndDropsRequiredElements) {
  Settings s;
  s.makeGroup({6});
  const Group& first = s.group();
  s.requiredElements.insert(first.fromIntegers({2}));
  EXPECT_EQ(s.blockSize, 6);
  s.makeGroup({2, 4});
  EXPECT_EQ(s.group().name(), "2 4");
  EXPECT_EQ(s.group().elementCount(), 8u);
  EXPECT_TRUE(s.requiredElements.empty());
  EXPECT_EQ(s.blockSize, 6) << "kept from the first group";
}

// Left alone, moduli 2 and 4 give a block size of 6, so the 3 seen here can only be the preset
// one.
TEST(SettingsTest, BlockSizeSetBeforeTheGroupIsKept) {
  Settings s;
  s.blockSize = 3;
  s.makeGroup({2, 4});
  EXPECT_EQ(s.blockSize, 3);
  Settings fresh;
  fresh.makeGroup({3});
  EXPECT_EQ(fresh.blockSize, 3);
}

TEST(SettingsTest, ForbiddenOrdersAreReadWhenTheGroupIsBuilt) {
  Settings s;
  s.forbidOrder(2);
  s.forbidOrder(2);
  s.makeGroup({2, 4});
  EXPECT_EQ(s.elements().availableCount(), 4);
}

TEST(SettingsTest, RefusedModuliLeaveTheRecordAsItWas) {
  // The first two entries hold a modulus below 1; the others exceed the limit of 16777216
  // elements, 8192 * 8192 being 67108864. Spelling out the first entry's type lets the list's type
  // be deduced.
  for (const std::vector<std::int32_t>& moduli :
       {std::vector<std::int32_t>{0}, {2, -1}, {8192, 8192}, {16777217}}) {
    SCOPED_TRACE(::testing::PrintToString(moduli));
    Settings fresh;
    try {
      fresh.makeGroup(moduli);
      ADD_FAILURE() << "no exception";
    } catch (const RunException& e) {
      EXPECT_EQ(e.message(), groupBuildProblem(moduli));
    }
    EXPECT_FALSE(fresh.hasGroup());
    EXPECT_EQ(fresh.blockSize, 0);

    Settings built;
    built.makeGroup({4});
    // A successful makeGroup() would empty this set, so its size afterwards shows whether the
    // refused call stopped before changing anything.
    built.requiredElements.insert(1);
    EXPECT_THROW(built.makeGroup(moduli), RunException);
    ASSERT_TRUE(built.hasGroup());
    EXPECT_EQ(built.group().name(), "4");
    EXPECT_EQ(built.requiredElements.size(), 1u);
  }
}

}  // namespace
}  // namespace vandric
