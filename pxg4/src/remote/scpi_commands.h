#pragma once
// The command table: every SCPI command the application understands, as
// {pattern, id} rows in ascending id order. The handler dispatches by id.
//
// Pattern notation: keywords separated by ":"; the upper-case letters (and
// any character that is not a to z) of a keyword form its short form, the
// whole keyword its long form; "&" before a keyword makes it optional; "#"
// after it takes a numeric suffix; a final "?" makes the row a query. Set
// and query rows of one setting are neighbours: the query has the set
// row's pattern plus "?" and the next id.

#include "remote/scpi.h"

extern const ScpiCommand scpiCommands[];
int scpiCommandCount();
