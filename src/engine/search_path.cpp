#include "engine/search_path.h"

namespace vandric {

const char* searchPathName(SearchPath path) {
  switch (path) {
    case SearchPath::countWord:
      return "count-word";
    case SearchPath::countWide:
      return "count-wide";
    case SearchPath::countMulti:
      return "count-multi";
    case SearchPath::orderedWord:
      return "ordered-word";
    case SearchPath::orderedWide:
      return "ordered-wide";
    case SearchPath::orderedScan:
      return "ordered-scan";
  }
  return "";
}

}  // namespace vandric
