// Empty handlers of the workflows not written yet. Each workflow deletes its own and
// defines the functions in its own files.

#include "app/my_form.h"

// configuration
void MyForm::Connectionbutton_Click() {}
void MyForm::COMPortcomboBox_MouseClick() {}
void MyForm::Loadbutton_Click() {}
void MyForm::button3_Click() {}
void MyForm::comboBox5_SelectedIndexChanged() {}
void MyForm::comboBox3_SelectedIndexChanged() {}
void MyForm::comboBox2_SelectedIndexChanged() {}
void MyForm::AreacomboBox_SelectedIndexChanged() {}
void MyForm::PowerBar_Scroll() {}
void MyForm::DbBar_Scroll() {}
void MyForm::comboBox5_Enter() {}
void MyForm::comboBox5_Leave() {}
void MyForm::comboBox7_Enter() {}
void MyForm::comboBox7_Leave() {}
void MyForm::comboBox3_Enter() {}
void MyForm::comboBox3_Leave() {}
void MyForm::comboBox1_Enter() {}
void MyForm::comboBox1_Leave() {}
void MyForm::textBox4_Leave() {}
void MyForm::button7_Click() {}
void MyForm::button8_Click() {}
void MyForm::button2_Click() {}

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
void MyForm::Match_Thread_Safe() {}
void MyForm::timer1_Tick() {}

// firmware
void MyForm::button1_Click() {}
void MyForm::button4_Click() {}
void MyForm::button5_Click() {}
void MyForm::button10_Click() {}
void MyForm::Update_Thread_Safe() {}
void MyForm::checkBox3_CheckedChanged() {}
