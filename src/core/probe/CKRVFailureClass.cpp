/*
 * Maps a numeric error code to a failure kind by a linear scan of one fixed table, and gives each
 * kind a lowercase name. Both Name and Names read kNames indexed by the Kind value, so the order
 * of that array must follow the enum's order exactly.
 */
#include "CKRVFailureClass.h"

namespace {

struct CodeClass {
    int code;
    CKRVFailureClass::Kind kind;
};

// The one table of error numbers with a class; every other number is Other.
// clang-format off
constexpr CodeClass kTable[] = {
    // listener
    {12170,  CKRVFailureClass::Listener},
    {12505,  CKRVFailureClass::Listener},
    {12514,  CKRVFailureClass::Listener},
    {12535,  CKRVFailureClass::Listener},
    {12537,  CKRVFailureClass::Listener},
    {12541,  CKRVFailureClass::Listener},
    {12543,  CKRVFailureClass::Listener},
    {12547,  CKRVFailureClass::Listener},
    {12560,  CKRVFailureClass::Listener},
    {3113,   CKRVFailureClass::Listener},
    {3135,   CKRVFailureClass::Listener},
    // instance
    {1033,   CKRVFailureClass::Instance},
    {1034,   CKRVFailureClass::Instance},
    {1089,   CKRVFailureClass::Instance},
    {1090,   CKRVFailureClass::Instance},
    {27101,  CKRVFailureClass::Instance},
    // account
    {1017,   CKRVFailureClass::Account},
    {1045,   CKRVFailureClass::Account},
    {28000,  CKRVFailureClass::Account},
    {28001,  CKRVFailureClass::Account},
    // capacity
    {18,     CKRVFailureClass::Capacity},
    {20,     CKRVFailureClass::Capacity},
    {12516,  CKRVFailureClass::Capacity},
    {12518,  CKRVFailureClass::Capacity},
    {12519,  CKRVFailureClass::Capacity},
    {12520,  CKRVFailureClass::Capacity},
    // timeout
    {3156,   CKRVFailureClass::Timeout},
    {12609,  CKRVFailureClass::Timeout},
};
// clang-format on

const char *const kNames[] = {"listener", "instance", "account", "capacity", "timeout", "client", "other"};

} // namespace

CKRVFailureClass::Kind CKRVFailureClass::ForCode(int code)
{
    // Zero or below is tested before the table, so no table entry at or below zero could ever
    // match; such codes always count as Client.
    if (code <= 0)
        return Client;
    // The first match wins, so a code listed twice would take its earlier kind; for example 3113
    // gives Listener, and any code missing from the table gives Other.
    for (const CodeClass &entry : kTable) {
        if (entry.code == code)
            return entry.kind;
    }
    return Other;
}

QString CKRVFailureClass::Name(Kind kind)
{
    // The kind is used directly as an index with no range check; the seven Kind values 0 to 6
    // match the seven names.
    return QLatin1String(kNames[kind]);
}

QStringList CKRVFailureClass::Names()
{
    QStringList names;
    for (const char *name : kNames)
        names.append(QLatin1String(name));
    return names;
}
