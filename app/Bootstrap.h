#pragma once

// The app's process-wide set-up, in one place. Screen tests run setUpScreens() as well, so that
// their screens are drawn and prompt as the app's are.
namespace Bootstrap {

// Once the application object exists: the screen font, Qt's own texts in Chinese and the prompt
// presenter.
void setUpScreens();

// The app itself, once its settings were checked: the crash hook, then setUpScreens().
void setUpApp();

} // namespace Bootstrap
