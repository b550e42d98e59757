// The list of who may sign in: names, passwords, tokens and the file's text form.
#include "access/AccessList.h"

#include <gtest/gtest.h>

#include "access/ApiToken.h"
#include "access/PasswordHash.h"

using namespace consulta::access;
using std::chrono::sys_days;
using namespace std::chrono_literals;

namespace {

constexpr sys_days kToday{std::chrono::year(2027) / 1 / 3};

AccessList listWithAna() {
    AccessList list;
    list.addUser({"ana", Role::Manager, passwordhash::hash("segredo-da-ana"), 1000});
    return list;
}

}  // namespace

TEST(AccessListTest, SignsInOnlyWithTheRightNameAndPassword) {
    const AccessList list = listWithAna();
    ASSERT_TRUE(list.signIn("ana", "segredo-da-ana").has_value());
    EXPECT_EQ(list.signIn("ana", "segredo-da-ana")->role, Role::Manager);
    for (const auto& [name, password] :
         std::vector<std::pair<std::string, std::string>>{{"ana", "segredo-da-an"},
                                                          {"ana", "segredo-da-ana "},
                                                          {"ana", ""},
                                                          {"Ana", "segredo-da-ana"},
                                                          {"bruno", "segredo-da-ana"},
                                                          {"", ""}}) {
        EXPECT_FALSE(list.signIn(name, password).has_value()) << name << " / " << password;
    }
}

TEST(AccessListTest, APasswordHashIsSaltedArgon2idThatOnlyItsPasswordVerifies) {
    const std::string first = passwordhash::hash("mesma senha");
    const std::string second = passwordhash::hash("mesma senha");
    EXPECT_EQ(first.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << first;
    EXPECT_NE(first, second);  // a salt of its own
    EXPECT_TRUE(passwordhash::verify(first, "mesma senha"));
    EXPECT_TRUE(passwordhash::verify(second, "mesma senha"));
    EXPECT_FALSE(passwordhash::verify(first, "outra senha"));
    // Anything that is not an argon2id hash verifies nothing, the empty text included.
    for (const char* notAHash :
         {"", "mesma senha", "$argon2i$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaA", "$argon2id$"}) {
        EXPECT_FALSE(passwordhash::verify(notAHash, "mesma senha")) << notAHash;
        EXPECT_FALSE(passwordhash::verify(notAHash, "")) << notAHash;
    }
}

TEST(AccessListTest, ATokenCountsThroughItsLastDayAndNotOnceRemoved) {
    AccessList list;
    const std::string forever = apitoken::make();
    const std::string month = apitoken::make();
    EXPECT_EQ(forever.size(), 4u + 64u);
    EXPECT_NE(forever, month);
    list.addToken({"erp", apitoken::digestOf(forever), std::nullopt});
    list.addToken({"balanca", apitoken::digestOf(month), kToday + std::chrono::days(29)});

    ASSERT_NE(list.tokenFor(forever, kToday), nullptr);
    EXPECT_EQ(list.tokenFor(forever, kToday)->name, "erp");
    EXPECT_EQ(list.tokenFor(forever, kToday + std::chrono::days(10000))->name, "erp");
    EXPECT_EQ(list.tokenFor(month, kToday + std::chrono::days(29))->name, "balanca");
    EXPECT_EQ(list.tokenFor(month, kToday + std::chrono::days(30)), nullptr);  // expired
    EXPECT_EQ(list.tokenFor(forever + "0", kToday), nullptr);
    EXPECT_EQ(list.tokenFor(apitoken::digestOf(forever), kToday), nullptr);  // the digest is no token
    EXPECT_EQ(list.tokenFor("", kToday), nullptr);

    list.removeToken("erp");
    EXPECT_EQ(list.tokenFor(forever, kToday), nullptr);  // revoked
    EXPECT_THROW(list.removeToken("erp"), AccessError);
}

TEST(AccessListTest, EditsRefuseNamesTheFileCannotHoldOrThatAreTaken) {
    AccessList list = listWithAna();
    for (const char* bad :
         {"", "ana maria", "ana\tx", "joão", "a/b", "x\n", "123456789012345678901234567890123"}) {
        EXPECT_THROW(list.addUser({bad, Role::Operator, "h", 0}), AccessError) << bad;
        EXPECT_THROW(list.addToken({bad, "d", std::nullopt}), AccessError) << bad;
    }
    EXPECT_THROW(list.addUser({"ana", Role::Operator, "h", 0}), AccessError);
    EXPECT_NO_THROW(list.addUser({"caixa-2.turno_b", Role::Operator, "h", 0}));
    EXPECT_THROW(list.removeUser("bruno"), AccessError);
    EXPECT_THROW(list.changePassword("bruno", "h", 0), AccessError);
    list.changePassword("ana", "novo", 2000);
    EXPECT_EQ(list.user("ana")->passwordHash, "novo");
    EXPECT_EQ(list.user("ana")->passwordChangedAt, 2000);
    list.removeUser("ana");
    EXPECT_EQ(list.user("ana"), nullptr);
}

TEST(AccessListTest, TheTextFormReadsBackAsWritten) {
    AccessList list;
    list.addUser({"ana", Role::Manager, "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", 1798988555});
    list.addUser({"bruno", Role::Operator, "$argon2id$v=19$m=19456,t=2,p=1$b3V0cm8$b3V0cm8", 5});
    list.addToken({"erp", std::string(64, 'a'), std::nullopt});
    list.addToken({"balanca", std::string(64, 'b'), kToday});
    const std::string text = list.text();
    EXPECT_NE(text.find("usuario\tana\tgerente\t$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA\t1798988555\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("token\tbalanca\t" + std::string(64, 'b') + "\t2027-01-03\n"), std::string::npos);
    const AccessList again = AccessList::parse(text, "acesso.conf");
    EXPECT_EQ(again.text(), text);
    EXPECT_EQ(again.user("bruno")->role, Role::Operator);
    EXPECT_EQ(again.tokens().at(1).lastDay, kToday);
    EXPECT_EQ(AccessList::parse("", "acesso.conf").users().size(), 0u);
}

TEST(AccessListTest, ALineItCannotReadIsNamedByFileAndLine) {
    const std::string user = "usuario\tana\tgerente\th\t1\n";
    const std::pair<std::string, std::string> cases[] = {
        {"# só um comentário\n\nlixo\n", "acesso.conf:3: linha que não é de usuário nem de token"},
        {user + "usuario\tbia\tdono\th\t1\n", "acesso.conf:2: papel desconhecido 'dono'"},
        {"usuario\tana\tgerente\th\tontem\n", "acesso.conf:1: data da senha ilegível"},
        {"usuario\tana\tgerente\th\n", "acesso.conf:1: linha que não é de usuário nem de token"},
        {user + user, "acesso.conf:2: o usuário 'ana' já existe"},
        {"token\terp\td\t2027-02-30\n", "acesso.conf:1: último dia ilegível '2027-02-30'"},
        {"token\ter p\td\t\n",
         "acesso.conf:1: o nome 'er p' não serve: de 1 a 32 letras sem acento, algarismos, "
         "'.', '_' ou '-'"},
    };
    for (const auto& [text, message] : cases) {
        try {
            AccessList::parse(text, "acesso.conf");
            ADD_FAILURE() << "read without complaint: " << text;
        } catch (const AccessError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}
