// Mistrel's own resource ids (not shared with Halcyx, whose ids differ).
#pragma once

#define IDI_MISTREL        130 // 128-px page picture and list image; the program's icon
#define IDI_SEND_FAILED    131 // 36-px failure icon
#define IDR_BUSY_CURSOR    132 // animated busy cursor, type ANIMATED_CURSOR
