// Empty handlers of the workflows not written yet. Each workflow deletes its own and
// defines the functions in its own files.

#include "app/my_form.h"

// tuning
void MyForm::button9_Click() {}
void MyForm::button13_Click() {}
void MyForm::button14_Click() {}
void MyForm::button15_Click() {}

