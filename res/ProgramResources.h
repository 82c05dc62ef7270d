#pragma once

#include "lang/Language.h"
#include "platform/window/AcceleratorTable.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/IconResource.h"
#include "platform/window/MenuTemplate.h"
#include "platform/window/ResourceModule.h"

// The program's resources, kept as data; the window layer finds them by ID once the module is
// installed.
extern const DialogTemplate kMainFormTemplate;    // IDD_GENERATOR_DIALOG
extern const DialogTemplate kProgressTemplate;    // IDD_PROGRESS
extern const DialogTemplate kAboutTemplate;       // IDD_ABOUTBOX
extern const MenuTemplate kMainMenu;              // IDR_MAINFRAME
extern const AcceleratorTable kMainAccelerators;  // IDR_MAINFRAME
extern const IconResource kMainIcon;              // IDR_MAINFRAME

// The module with every text in that language.
const ResourceModule& ProgramResources(Language language = ProgramLanguage());
