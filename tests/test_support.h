// What the tests share: files, scratch folders, runs of the built program, list items.
#pragma once

#include "list_items.h"
#include "run_program.h"
