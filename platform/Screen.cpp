#include "platform/Screen.h"

#include "platform/Application.h"
#include "platform/private/DisplayBackend.h"

int32 BScreen::Scale() const { return be_app != nullptr ? be_app->Display().Scale() : 1; }
