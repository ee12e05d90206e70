#include "organize/organize_change.hpp"

#include "host/locked.hpp"
#include "state/held_value.hpp"

// AppState holds the undo list by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::Locked<corvane::organize::OrganizeUndo>);
