// The count loop over sets of six to eight words (321 to 512 elements).
#include "engine/count_loop.h"

namespace vandric {

template bool SearchWorker::countWordAs<WordBits<6>>(SearchTask&, bool, CountedAs, bool);
template bool SearchWorker::countWordAs<WordBits<7>>(SearchTask&, bool, CountedAs, bool);
template bool SearchWorker::countWordAs<WordBits<8>>(SearchTask&, bool, CountedAs, bool);

}  // namespace vandric
