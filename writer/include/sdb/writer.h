// The database file writer: everything a test, tool, fuzz seed or benchmark
// needs to make Smart DataBase files in memory (sdb/tools/publish puts them
// on disk).
#pragma once

#include "sdb/writer/cell.h"
#include "sdb/writer/cut.h"
#include "sdb/writer/database_builder.h"
#include "sdb/writer/field_definition.h"
#include "sdb/writer/format_names.h"
#include "sdb/writer/record_body.h"
