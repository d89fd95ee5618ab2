#pragma once
// DriveMgr results and CofferInit's modes. Each export answers a few values of its own (drivemgr.h
// says which); a value can mean different things for different exports, so the names are grouped by
// export.

#include <stdint.h>

// CofferInit's modes.
enum DM_InitMode {
    DM_INIT_CREATE = 0,
    DM_INIT_ADOPT = 1,
};

enum DM_Result {
    DM_OK = 0,
    DM_FAILED = 1,           // the general failure of the exports that answer 0 when done
    DM_ANY_FAILURE = 65535,  // the failure of the open and close exports and of GetCofferStatus

    // GetCofferStatus
    DM_STATUS_CLOSED = 1,
    DM_STATUS_OPEN = 2,

    // CofferOpen (and CofferOpenorClose when it opens)
    DM_OPEN_DONE = 2,
    DM_OPEN_NOT_INSERTED = 3,

    // CofferClose (and CofferOpenorClose when it closes)
    DM_CLOSE_NOT_HIDDEN = 0,
    DM_CLOSE_DONE = 1,

    // CofferMoveOpen, by precedence: a failed open, then an inserted image, then an open Coffer
    DM_MOVE_OPENED = 0,
    DM_MOVE_WAS_OPEN = 1,
    DM_MOVE_OPEN_FAILED = 2,
    DM_MOVE_INSERTED = 3,

    // CofferCheckable (or the error of the lockability query)
    DM_CHECK_NOT_LOCKABLE = 0,
    DM_CHECK_LOCKABLE = 1,
    DM_CHECK_NO_DRIVE_LETTER = 2,

    // CofferChange
    DM_CHANGE_NO_IMAGE_EXTENSION = 3005,
    DM_CHANGE_NO_PATH = 3007,
    // ...and the application codes of a failed resize or move that has no detail code
    DM_CHANGE_NO_FREE_SPACE = 6102,
    DM_CHANGE_IMAGE_NOT_FOUND = 6112,
    DM_CHANGE_RENAME_FAILED = 6126,
    DM_CHANGE_COPY_DIFFERS = 6127,
    DM_CHANGE_SAME_PATH = 6128,

    // CofferOverWriteFileorNot
    DM_OVERWRITE_DESTINATION_EXISTS = 0,
    DM_OVERWRITE_NOTHING = 1,
};
