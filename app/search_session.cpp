#include "app/search_session.h"

namespace quillark {

SearchSession::SearchSession(Surface& s, const PatternTable& patterns)
    : surface(s), list(kSearchColumnCount), collection(list, options, s, pool, patterns) {}

}  // namespace quillark
