// The threads of a run share its class machines, and a thread whose own
// table of class counts reaches its bound adds them to the run's table and
// starts again. Both are checked here against the reference search, whole
// outputs byte for byte, on every loop, with either kind of class or both,
// on one thread and on several, with a bound so small that counts go to the
// run's table all the time.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

TEST(ClassSharing, CountsSharedWhileTheThreadsSearchGiveTheReferenceOutput) {
  struct SharingCase {
    Arguments arguments;
    std::string path;
    bool plain = false;  // the whole tree, not by orbits
  };
  const std::vector<SharingCase> cases = {
      {{"/G[24]", "/OFX", "/O"}, "count-word"},
      {{"/G[24]", "/OFX", "/M"}, "count-word"},
      {{"/G[2 12]", "/OFX", "/O", "/M"}, "count-word"},
      {{"/G[2 12]", "/OFX", "/O", "/M"}, "count-word", true},
      {{"/G[3 3 3]", "/OFX", "/O", "/M", "/C"}, "count-word"},
      {{"/G[3 3 3 3]", "/BU5", "/OFX", "/O", "/M"}, "count-wide"},
      {{"/G[130]", "/BU3", "/OFX", "/O", "/M"}, "count-multi"},
      {{"/G[20]", "/O", "/M"}, "ordered-word"},
      {{"/G[100]", "/BU3", "/O", "/M"}, "ordered-wide"},
  };
  for (const SharingCase& c : cases) {
    const RunRecord expected = runReference(c.arguments);
    ASSERT_GT(expected.sequencesFound, 0) << joinedArguments(c.arguments);
    for (const char* threads : {"/T1", "/T3", "/T8"}) {
      for (const std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{16}}) {
        Arguments arguments = c.arguments;
        arguments.push_back(threads);
        SCOPED_TRACE(::testing::Message() << joinedArguments(arguments) << ", bound " << bound
                                          << (c.plain ? ", plain" : ""));
        SearchLimits limits;
        limits.classCountBound = bound;
        limits.plainSearch = c.plain;
        const RunRecord run = runEngine(arguments, limits);
        EXPECT_EQ(run.path, c.path);
        EXPECT_EQ(runDifference(run, expected), "");
        // The default bound keeps these few classes on their threads; a
        // bound of one key sends them to the run's table at every count
        // (one of 16, where there are that many).
        if (bound == 0) {
          EXPECT_EQ(run.classShares, 0u);
        } else if (bound == 1) {
          EXPECT_GT(run.classShares, 0u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vandric::searchcheck
