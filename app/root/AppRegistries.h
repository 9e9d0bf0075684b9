#pragma once
// Fills the registries through which the screens of one room open the screens of another: the
// viewers of every file kind, the screens a journey opens by name, the photo send picker and the
// local file explorer of the transfer screens, and the login screen that screens ask for. The
// rooms below the root never include each other's screens; this is where they meet. Called
// once at start-up by the application delegate; main thread.
void installAppRegistries();
