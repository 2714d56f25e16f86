#pragma once

#include "jet/value.h"

#include <cstddef>

namespace quillora::jet {

// Orders the rows ascending by one column as Jet's ORDER BY does: NULL first,
// numbers and dates by value, text case-insensitively; rows with equal keys keep
// their physical order (the sort is stable).
void orderBy(ResultSet& result, std::size_t column);

// The comparison behind orderBy: negative, zero or positive.
int compareForOrder(const Value& a, const Value& b);

} // namespace quillora::jet
