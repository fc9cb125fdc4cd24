#include "platform/Credentials.h"

#include "platform/Settings.h"

// Placeholder until the hash check lands: accepts nobody.
LoginCredentials LoginCredentials::load(const Settings& settings) {
  LoginCredentials c;
  c.confirmUserNames_ = settings.stringList(QStringLiteral("login/ConfirmUserNames"));
  c.enterUserNames_ = settings.stringList(QStringLiteral("login/EnterUserNames"));
  c.passwordHash_ = settings.value(QStringLiteral("login/LoginPassword")).toString().toStdString();
  return c;
}

bool LoginCredentials::usable() const { return false; }

bool LoginCredentials::accepts(LoginPath, const QString&, const QString&) const { return false; }
