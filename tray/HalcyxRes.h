#pragma once
// Resource ids of Halcyx.exe's own module (icons; texts come from Tobrinth).
#define IDI_AVAILABLE   101
#define IDI_CONNECTED   151
#define IDI_UNAVAILABLE 152
#define IDI_WIZARD      135
