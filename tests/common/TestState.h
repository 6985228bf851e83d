#pragma once

// Puts every shared value (brand settings, versions, install choices, language) back to its
// value at program start, so each test starts from the same state.
void ResetSharedState();

// Loads the shipped translation table once (the wizard does this in the program).
void LoadShippedTranslations();
