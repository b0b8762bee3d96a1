// The three registry scripts of the library: application id, context-menu class, folder class.
#pragma once
#include "Registrar.h"

extern const RegScript kAppIdScript;       // run first on registration, last on unregistration
extern const RegScript kFolderScript;
extern const RegScript kContextMenuScript;
