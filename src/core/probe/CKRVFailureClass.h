#pragma once

#include <QString>
#include <QStringList>

// Why a log-on failed, in the terms a DBA acts on: the listener or the
// network, the instance, the account, the capacity, a timeout, our own
// client, or something else. Decided on the error number only, never on the
// text, which differs between client versions.
class CKRVFailureClass {
public:
    enum Kind { Listener, Instance, Account, Capacity, Timeout, Client, Other };

    // The class of an ORA or TNS error number. A number the client did not
    // give (0 or below: the library failed) is the client's.
    static Kind ForCode(int code);
    // "listener", "instance", "account", "capacity", "timeout", "client",
    // "other".
    static QString Name(Kind kind);
    // Every name, in the order of Kind.
    static QStringList Names();
};
