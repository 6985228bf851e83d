#pragma once

#include <QString>

// Puts every shared value (brand settings, versions, install choices, language) back to its
// value at program start, so each test starts from the same state.
void ResetSharedState();

// Loads the shipped translation table once (the wizard does this in the program).
void LoadShippedTranslations();

// The brand table's row of a key, -1 for none.
int BrandRow(const QString &key);
