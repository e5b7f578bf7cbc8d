// The menu bar and its commands.
#pragma once

// Builds the menu bar of the console window from "MainMenu".
void SetUpMenus();
