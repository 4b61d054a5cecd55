#pragma once

#include <wx/defs.h>

// Identifiers of the panel's controls and the frame's commands. The panel's controls run from
// 6000; the menu's Calculate command keeps the value 1 it has always had.
enum {
    ID_MENU_CALC = 1,
    ID_NOTEBOOK = 6000,
    ID_BUTTON_CALCULATE = 6001,
    ID_BUTTON_RESET = 6002,
    ID_BUTTON_SAVE = 6003,
    ID_SPIN_J = 6004,
    ID_SPIN_K = 6005,
    ID_SPIN_D = 6006,
    ID_LABEL_D = 6007,
    ID_SPIN_N = 6008,
    ID_LABEL_N = 6009,
    ID_SPIN_M = 6010,
    ID_SPIN_C = 6011,
    ID_SPIN_CAP_CHANNEL = 6012,
    ID_SPIN_CAP_KRAUS = 6013,
    ID_SPIN_RHO = 6014,
    ID_SPIN_POVM = 6015,
    ID_TEXT_MI = 6016,
    ID_GRID_CAP = 6017,
    ID_GRID_RHO = 6018,
    ID_GRID_POVM = 6019,
    ID_MENU_IMPORT = 6020,
    ID_BUTTON_STOP = 6021,            // ends a run at its best point so far (also the Escape key)
    ID_MENU_STANDARD_CHANNEL = 6022,  // File > New from a standard channel
    ID_MENU_IMPORT_STATES = 6023,     // File > Import states...: input states to hold
    ID_MENU_IMPORT_POVM = 6024,       // File > Import POVM...: POVM outcomes to hold
    ID_MENU_HOLD_STATES = 6025,       // check item: the next run holds the imported states
    ID_MENU_HOLD_POVM = 6026,         // check item: the next run holds the imported POVM outcomes
    ID_SPIN_D_OUT = 6027,             // the dimension of one use's outputs, D_out
};
