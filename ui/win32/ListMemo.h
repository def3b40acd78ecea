#pragma once
// What a list (a drop-down combo box) showed selected when it was last asked, kept until a
// message that may change the list reaches it: the program's CB_SETCURSEL or CB_SELECTSTRING
// (which notify nobody), the user's keys and clicks, a new entry. Asking a list costs a
// message per question, and under Wine each takes microseconds to tens of microseconds while
// the channel hands bytes over; the dialog asks its lists on every received byte.
//
// The memo lives in the list's user data and goes with the window.

#include "Win32Api.h"

#include <string>

struct ListMemo {
    bool indexKnown = false;
    int index = -1;
    bool textKnown = false;
    std::string text;
    // The value the exchange last selected the list by: selecting by it again changes nothing.
    bool selectedByKnown = false;
    std::string selectedBy;
};

// The list's memo, watching the list from the first call on; nullptr when it cannot be
// watched (then ask the list itself).
ListMemo* MemoOfList(HWND list);
