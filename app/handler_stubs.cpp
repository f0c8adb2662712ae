// Empty handlers of the workflows not written yet. Each workflow deletes its own and
// defines the functions in its own files.

#include "app/my_form.h"


// tags
void MyForm::Start_Click() {}
void MyForm::Stopbutton_Click() {}
void MyForm::Read_Tag_Thread_Safe() {}
QString MyForm::chooseCardText3(const QString&, const QString&, const QString&, const QString&,
                           const QString&) { return {}; }
QString MyForm::chooseCardText4(const QString&, const QString&, const QString&, const QString&,
                           const QString&) { return {}; }
QString MyForm::chooseCardText5(const QString&, const QString&, const QString&, const QString&,
                           const QString&) { return {}; }

// tuning
void MyForm::button9_Click() {}
void MyForm::button11_Click() {}
void MyForm::button12_Click() {}
void MyForm::button13_Click() {}
void MyForm::button14_Click() {}
void MyForm::button15_Click() {}

