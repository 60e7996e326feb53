#pragma once

#include <QString>
#include <QTest>
#include <cstddef>
#include <initializer_list>

namespace hx::testing {

// One case of a contract table: the same checks, run against a fake and
// against the real service it stands for, each behind a bench of the test's.
template <typename Bench>
struct ContractCase {
    const char* name;
    void (*run)(Bench&);
};

// The rows of a contract table: every case against every bench, named
// "<bench>: <case>", with the columns "bench" (its name) and "index" (the
// case's).
template <typename Bench, std::size_t N>
void AddContractRows(const ContractCase<Bench> (&cases)[N],
                     std::initializer_list<const char*> benches) {
    QTest::addColumn<QString>("bench");
    QTest::addColumn<int>("index");
    for (const char* bench : benches) {
        for (std::size_t i = 0; i < N; ++i)
            QTest::addRow("%s: %s", bench, cases[i].name)
                << QString::fromLatin1(bench) << static_cast<int>(i);
    }
}

}  // namespace hx::testing
