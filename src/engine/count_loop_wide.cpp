// The count loop over sets of three to five words (129 to 320 elements).
#include "engine/count_loop.h"

namespace vandric {

template bool SearchWorker::countWordAs<WordBits<3>>(SearchTask&, bool, CountedAs, bool);
template bool SearchWorker::countWordAs<WordBits<4>>(SearchTask&, bool, CountedAs, bool);
template bool SearchWorker::countWordAs<WordBits<5>>(SearchTask&, bool, CountedAs, bool);

}  // namespace vandric
