// The small pictures of the product page, painted at run time: the grid's row markers and
// the record navigator's button symbols.
#pragma once

#include <QIcon>

#include "catalogue/ProductTable.h"

namespace consulta::page::pagepictures {

// The indicator column's marker for the current row in `state`.
QIcon rowMarker(catalogue::TableState state);

enum class NavigatorSymbol { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel };
QIcon navigatorSymbol(NavigatorSymbol symbol);

}  // namespace consulta::page::pagepictures
