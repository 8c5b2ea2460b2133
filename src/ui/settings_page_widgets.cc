/*
 * Builds the three settings pages as widgets whose controls are bound both ways to fields of
 * controller::SettingsPages through pointers to members. Each Bind* helper creates a control
 * parented to the page, connects the control's change signal so it writes the field, and appends a
 * loader lambda that copies the field back into the control. Load() runs those loaders in the
 * order the controls were bound. Each page constructor lays out its controls through the helpers
 * and calls Load() last. Time fields are day counts whose fraction is the time of day, converted
 * here to and from QTime.
 */
#include "ui/settings_page_widgets.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace ui {

namespace {

// The code treats the fractional part of a TDateTime as a fraction of this many seconds.
constexpr double kSecondsPerDay = 86400.0;

// Time of day of a day-count value, rounded to the nearest second: 45000.75 gives fraction 0.75,
// then 64800 s, then 18:00:00. Because floor is used, a negative value such as -0.25 also gives
// fraction 0.75, so 18:00.
QTime TimeOfDay(runtime::TDateTime value) {
  double fraction = value - std::floor(value);
  int seconds = static_cast<int>(std::lround(fraction * kSecondsPerDay));
  // A fraction just under 1, such as 0.999999, rounds to 86400 s; QTime has no 24:00, so this
  // wraps to midnight.
  if (seconds >= 86400) seconds = 0;
  return QTime(0, 0).addSecs(seconds);
}

// Created without a parent; ownership passes to the widget whose layout it is added to.
QLabel* Label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

}  // namespace

BoundPage::BoundPage(controller::SettingsPages& pages, QWidget* parent)
    : QWidget(parent), pages_(pages) {}

// Each loader touches its control only when the shown value differs from the model's.
void BoundPage::Load() {
  for (const auto& load : loaders_) load();
}

// Binds a string field. textEdited is emitted for user edits only, not for setText, so a loader's
// setText never writes back into the model.
QLineEdit* BoundPage::BindEdit(std::string controller::SettingsPages::*member, bool masked) {
  auto* edit = new QLineEdit(this);
  // Password echo mode hides the text; the style sheet picks '*' as the mask character.
  if (masked) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QString::fromLatin1(kMaskedWithStars));
  }
  QObject::connect(edit, &QLineEdit::textEdited, this,
                   [this, member](const QString& text) { pages_.*member = text.toStdString(); });
  // Compares before setting, so an edit already showing the model's value is left untouched.
  loaders_.push_back([this, edit, member] {
    const QString text = QString::fromStdString(pages_.*member);
    if (edit->text() != text) edit->setText(text);
  });
  return edit;
}

// Binds a bool field. toggled is emitted for setChecked too, so a loader's change writes the same
// value back, which leaves the field unchanged.
QCheckBox* BoundPage::BindCheck(const QString& caption, bool controller::SettingsPages::*member) {
  auto* box = new QCheckBox(caption, this);
  QObject::connect(box, &QCheckBox::toggled, this,
                   [this, member](bool on) { pages_.*member = on; });
  loaders_.push_back([this, box, member] {
    if (box->isChecked() != pages_.*member) box->setChecked(pages_.*member);
  });
  return box;
}

// The HH:mm format shows and edits only hours and minutes.
QTimeEdit* BoundPage::BindTime(runtime::TDateTime controller::SettingsPages::*member) {
  auto* edit = new QTimeEdit(this);
  edit->setDisplayFormat(QStringLiteral("HH:mm"));
  // The picker edits the time of day; the model's date part stays.
  QObject::connect(edit, &QTimeEdit::timeChanged, this, [this, member](const QTime& time) {
    // Keeps the day part and replaces the fraction. For a field of 45000.25 (06:00) and a picker
    // set to 18:30: 66600000 ms gives 66600 s, and 66600 / 86400 = 0.770833, so the field becomes
    // 45000.770833.
    const runtime::TDateTime date = std::floor(pages_.*member);
    pages_.*member = date + time.msecsSinceStartOfDay() / 1000.0 / kSecondsPerDay;
  });
  loaders_.push_back([this, edit, member] {
    // Conversion goes through TimeOfDay, so the picker gets the field's time rounded to the
    // second.
    const QTime time = TimeOfDay(pages_.*member);
    if (edit->time() != time) edit->setTime(time);
  });
  return edit;
}

LoginPageWidget::LoginPageWidget(controller::SettingsPages& pages, QWidget* parent)
    : BoundPage(pages, parent) {
  using P = controller::SettingsPages;
  // Four-column grid: rows 0–1 hold the credentials (spanning columns 1–2), row 2 the reconnect
  // timer, row 3 the reset windows, row 4 the warning; row 5 and column 3 take the spare space.
  auto* layout = new QGridLayout(this);
  Edit_Account = BindEdit(&P::Edit_Account);
  // This edit sits beside the "Password" label, so it is masked.
  Edit_Host = BindEdit(&P::Edit_Host, /*masked=*/true);
  layout->addWidget(Label("Username"), 0, 0);
  layout->addWidget(Edit_Account, 0, 1, 1, 2);
  layout->addWidget(Label("Password"), 1, 0);
  layout->addWidget(Edit_Host, 1, 1, 1, 2);

  auto* reconnect = new QHBoxLayout;
  reconnect->addWidget(Label("Forced reconnect in"));
  // Free text: the minutes go into the model as typed, with no number check here.
  QLineEdit* timer = BindEdit(&P::Edit_ReconnectTimer);
  timer->setMaximumWidth(40);
  reconnect->addWidget(timer);
  reconnect->addWidget(Label("minutes if server status not recovered, except -"));
  reconnect->addStretch();
  layout->addLayout(reconnect, 2, 0, 1, 4);

  // Two rows of from/to time pickers; column 5 stretches so the pickers stay packed to the left.
  auto* resets = new QGridLayout;
  resets->addWidget(Label("1. midnight server reset"), 0, 0);
  resets->addWidget(BindTime(&P::DTP_ServerReset_From), 0, 1);
  resets->addWidget(Label("to"), 0, 2);
  resets->addWidget(BindTime(&P::DTP_ServerReset_To), 0, 3);
  resets->addWidget(Label("in NY time"), 0, 4);
  resets->addWidget(Label("2. perm server reset"), 1, 0);
  resets->addWidget(BindTime(&P::DTP_PermServerReset_From), 1, 1);
  resets->addWidget(Label("to"), 1, 2);
  resets->addWidget(BindTime(&P::DTP_PermServerReset_To), 1, 3);
  resets->addWidget(Label("in NY time"), 1, 4);
  resets->setColumnStretch(5, 1);
  layout->addLayout(resets, 3, 0, 1, 4);

  // Built from data() and size(), so the text's length comes from the constant itself.
  auto* warning = new QLabel(QString::fromUtf8(controller::kLoginPageWarning.data(),
                                               controller::kLoginPageWarning.size()));
  warning->setWordWrap(true);
  warning->setStyleSheet(QStringLiteral("color: red"));
  layout->addWidget(warning, 4, 0, 1, 4);
  layout->setRowStretch(5, 1);
  layout->setColumnStretch(3, 1);
  // Runs after every binding exists, so each control starts out showing the model instead of
  // staying empty.
  Load();
}

SettingsPageWidget::SettingsPageWidget(controller::SettingsPages& pages, QWidget* parent)
    : BoundPage(pages, parent) {
  using P = controller::SettingsPages;
  // Column 0 holds the route and check boxes in rows 0–5; the Forex group fills column 1 beside
  // them; row 6 takes the spare height.
  auto* layout = new QGridLayout(this);
  auto* route = new QHBoxLayout;
  route->addWidget(Label("Default Route"));
  Edit_Route = BindEdit(&P::Edit_Route);
  Edit_Route->setMaximumWidth(80);
  route->addWidget(Edit_Route);
  route->addStretch();
  layout->addLayout(route, 0, 0);
  layout->addWidget(BindCheck(QStringLiteral("Stop -> Stop Limit"), &P::CB_StopToStopLimit), 1, 0);
  CB_MBNavigator = BindCheck(QStringLiteral("Show MB Navigator on Startup"), &P::CB_MBNavigator);
  layout->addWidget(CB_MBNavigator, 2, 0);
  layout->addWidget(BindCheck(QStringLiteral("Use PC Timestamp"), &P::CB_UsePCTimeStamp), 3, 0);
  layout->addWidget(
      BindCheck(QStringLiteral("Use Internet Reference Time"), &P::CB_UseInternetReferenceTime), 4,
      0);
  layout->addWidget(
      BindCheck(QStringLiteral("Hold orders on broker disconnect"), &P::CB_HoldOrders), 5, 0);

  auto* forex = new QGroupBox(QStringLiteral("Forex Data"), this);
  auto* grid = new QGridLayout(forex);
  // Binds an hour and a minute string field into one "hh : mm (NY Time)" row; both are stored as
  // text with no range check here.
  auto hour_minute = [this](std::string P::*hour, std::string P::*minute) {
    auto* row = new QHBoxLayout;
    QLineEdit* h = BindEdit(hour);
    QLineEdit* m = BindEdit(minute);
    h->setMaximumWidth(32);
    m->setMaximumWidth(32);
    row->addWidget(h);
    row->addWidget(Label(":"));
    row->addWidget(m);
    row->addWidget(Label("(NY Time)"));
    row->addStretch();
    return row;
  };
  grid->addWidget(Label("Starts Sunday"), 0, 0);
  grid->addLayout(hour_minute(&P::Edit_Forex_Start_Hour, &P::Edit_Forex_Start_Minute), 0, 1);
  grid->addWidget(Label("Ends Friday"), 1, 0);
  grid->addLayout(hour_minute(&P::Edit_Forex_End_Hour, &P::Edit_Forex_End_Minute), 1, 1);
  grid->addWidget(BindCheck(QStringLiteral("Orders are modified into GTC only"),
                            &P::CB_Translate_Forex_TIF_GTC),
                  2, 0, 1, 2);
  grid->addWidget(BindCheck(QStringLiteral("Auto price filtering"), &P::CB_FX_AutoPriceFiltering),
                  3, 0, 1, 2);
  // Spans rows 0–5, so the group runs alongside all six left-hand rows.
  layout->addWidget(forex, 0, 1, 6, 1);
  layout->setRowStretch(6, 1);
  Load();
}

InternetPageWidget::InternetPageWidget(controller::SettingsPages& pages, QWidget* parent)
    : BoundPage(pages, parent) {
  using P = controller::SettingsPages;
  // Single column; the final stretch keeps the controls at the top.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BindCheck(QStringLiteral("Use Ping to check Internet connection state"),
                              &P::CB_InternetHealthCheckByPing));
  auto* site = new QHBoxLayout;
  site->addWidget(Label("Reference Website"));
  site->addWidget(BindEdit(&P::Edit_PingSite));
  layout->addLayout(site);
  layout->addWidget(
      BindCheck(QStringLiteral("Force reconnect perm server"), &P::CB_ForceReconnectPermServer));
  layout->addWidget(
      BindCheck(QStringLiteral("Force reconnect order server"), &P::CB_ForceReconnectOrderServer));
  layout->addWidget(
      BindCheck(QStringLiteral("Force reconnect quote server"), &P::CB_ForceReconnectQuoteServer));
  layout->addStretch();
  // As on the other pages, loads once every control is bound.
  Load();
}

}  // namespace ui
