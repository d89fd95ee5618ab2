/*
 * Holds the stub's localised texts and maps language identifiers to them. LanguageIndexOf turns a
 * 16-bit identifier into an index into kTexts, falling back to kEnglish, and StubText picks one
 * text of a language's set by its TextId. TextId numbers skip 6, so SlotOf shifts the higher ones
 * down into twelve array slots. Both lookups read constexpr tables only and keep no state.
 */
#include "stub_texts.h"

#include <array>

namespace tarvos::sealstub {
namespace {

// Each set holds twelve strings, one per TextId number except 6, in the order that SlotOf
// produces.
constexpr size_t kTextCount = 12;
using Texts = std::array<std::u16string_view, kTextCount>;

// Per language, texts 0 to 5 and 7 to 12 (there is no text 6).
constexpr std::array<Texts, kLanguageCount> kTexts{{
    // 0 English
    {u"Decryption",
     u"Note:\nThe file has been encrypted. You need to get the password from the sender to open "
     u"it.",
     u"Enter the password :", u"Cancel", u"Ok", u"Wrong password!", u"Windows OS error!",
     u"File(s) already exists. Do you want to replace it?",
     u" has been decrypted. \nWould you want to open it?", u"Hint", u"Password hint",
     u"Tarvos cannot be accessed by users with \nMicrosoft Windows \"Limited and Guest\" "
     u"accounts."},
    // 1 Italian
    {u"Decrittografia",
     u"Nota:\nIl file è stato crittografato. Per aprirlo è necessario ottenere la password dal "
     u"mittente.",
     u"Immettere la password :", u"Annulla", u"OK", u"Password errata!",
     u"Errore del sistema operativo Windows!", u"Il file esiste già. Sostituirlo?",
     u" è stato decrittografato. \nAprirlo ora?", u"Suggerimento", u"Suggerimento password",
     u"Tarvos non è accessibile agli utenti con \naccount Microsoft Windows \"Limitato e Guest\"."},
    // 2 Chinese (Traditional)
    {u"解密", u"注意：\n此檔案已加密。您需要向寄件者取得密碼才能開啟。", u"請輸入密碼：", u"取消",
     u"確定", u"密碼錯誤！", u"Windows 作業系統錯誤！", u"檔案已存在。是否要取代？",
     u" 已解密。\n是否要開啟？", u"提示", u"密碼提示",
     u"使用 Microsoft Windows「受限和來賓」帳戶的使用者\n無法存取 Tarvos。"},
    // 3 Chinese (Simplified)
    {u"解密", u"注意：\n此文件已加密。您需要向发件人获取密码才能打开。", u"请输入密码：", u"取消",
     u"确定", u"密码错误！", u"Windows 操作系统错误！", u"文件已存在。是否要替换？",
     u" 已解密。\n是否要打开？", u"提示", u"密码提示",
     u"使用 Microsoft Windows“受限和来宾”帐户的用户\n无法访问 Tarvos。"},
    // 4 French
    {u"Déchiffrement",
     u"Remarque :\nLe fichier a été chiffré. Vous devez obtenir le mot de passe auprès de "
     u"l'expéditeur pour l'ouvrir.",
     u"Entrez le mot de passe :", u"Annuler", u"OK", u"Mot de passe incorrect !",
     u"Erreur du système Windows !", u"Le fichier existe déjà. Voulez-vous le remplacer ?",
     u" a été déchiffré. \nVoulez-vous l'ouvrir ?", u"Indice", u"Indice du mot de passe",
     u"Tarvos n'est pas accessible aux utilisateurs des \ncomptes Microsoft Windows \"Limité et "
     u"Invité\"."},
    // 5 German
    {u"Entschlüsselung",
     u"Hinweis:\nDie Datei wurde verschlüsselt. Zum Öffnen benötigen Sie das Kennwort vom "
     u"Absender.",
     u"Kennwort eingeben:", u"Abbrechen", u"OK", u"Falsches Kennwort!",
     u"Windows-Betriebssystemfehler!",
     u"Die Datei ist bereits vorhanden. Möchten Sie sie ersetzen?",
     u" wurde entschlüsselt. \nMöchten Sie die Datei öffnen?", u"Hinweis", u"Kennworthinweis",
     u"Benutzer mit den Microsoft Windows-Konten \n\"Eingeschränkt und Gast\" können Tarvos nicht "
     u"verwenden."},
    // 6 Spanish
    {u"Descifrado",
     u"Nota:\nEl archivo se ha cifrado. Necesita obtener la contraseña del remitente para abrirlo.",
     u"Introduzca la contraseña :", u"Cancelar", u"Aceptar", u"¡Contraseña incorrecta!",
     u"¡Error del sistema operativo Windows!", u"El archivo ya existe. ¿Desea reemplazarlo?",
     u" se ha descifrado. \n¿Desea abrirlo?", u"Pista", u"Pista de la contraseña",
     u"Los usuarios con cuentas de Microsoft Windows \n\"Limitada e Invitado\" no pueden acceder a "
     u"Tarvos."},
    // 7 Dutch
    {u"Ontsleuteling",
     u"Opmerking:\nHet bestand is versleuteld. U hebt het wachtwoord van de afzender nodig om het "
     u"te openen.",
     u"Voer het wachtwoord in :", u"Annuleren", u"OK", u"Onjuist wachtwoord!",
     u"Fout in het Windows-besturingssysteem!", u"Het bestand bestaat al. Wilt u het vervangen?",
     u" is ontsleuteld. \nWilt u het openen?", u"Hint", u"Wachtwoordhint",
     u"Tarvos is niet toegankelijk voor gebruikers met \nMicrosoft Windows-accounts \"Beperkt en "
     u"Gast\"."},
    // 8 Portuguese
    {u"Desencriptação",
     u"Nota:\nO ficheiro foi encriptado. Precisa de obter a palavra-passe junto do remetente para "
     u"o abrir.",
     u"Introduza a palavra-passe :", u"Cancelar", u"OK", u"Palavra-passe errada!",
     u"Erro do sistema operativo Windows!", u"O ficheiro já existe. Pretende substituí-lo?",
     u" foi desencriptado. \nPretende abri-lo?", u"Dica", u"Dica da palavra-passe",
     u"O Tarvos não pode ser utilizado por utilizadores com \ncontas Microsoft Windows \"Limitada "
     u"e Convidado\"."},
    // 9 Swedish
    {u"Dekryptering",
     u"Obs!\nFilen har krypterats. Du behöver få lösenordet från avsändaren för att öppna den.",
     u"Ange lösenordet :", u"Avbryt", u"OK", u"Fel lösenord!", u"Fel i operativsystemet Windows!",
     u"Filen finns redan. Vill du ersätta den?", u" har dekrypterats. \nVill du öppna den?",
     u"Ledtråd", u"Lösenordsledtråd",
     u"Tarvos kan inte användas av användare med \nMicrosoft Windows-kontona \"Begränsad och "
     u"Gäst\"."},
    // 10 Japanese
    {u"復号",
     u"注意:\nこのファイルは暗号化されています。開くには送信者からパスワードを入手してください。",
     u"パスワードを入力してください:", u"キャンセル", u"OK", u"パスワードが違います。",
     u"Windows OS エラーが発生しました。", u"ファイルは既に存在します。置き換えますか?",
     u" を復号しました。\n開きますか?", u"ヒント", u"パスワードのヒント",
     u"Microsoft Windows の「制限付きアカウントとゲスト」アカウントの\nユーザーは Tarvos "
     u"を使用できません。"},
    // 11 Norwegian
    {u"Dekryptering",
     u"Merk:\nFilen er kryptert. Du må få passordet fra avsenderen for å åpne den.",
     u"Skriv inn passordet :", u"Avbryt", u"OK", u"Feil passord!",
     u"Feil i Windows-operativsystemet!", u"Filen finnes allerede. Vil du erstatte den?",
     u" er dekryptert. \nVil du åpne den?", u"Hint", u"Passordhint",
     u"Tarvos kan ikke brukes av brukere med \nMicrosoft Windows-kontoene \"Begrenset og Gjest\"."},
    // 12 Finnish
    {u"Salauksen purku",
     u"Huomautus:\nTiedosto on salattu. Tarvitset lähettäjältä salasanan, jotta voit avata sen.",
     u"Anna salasana :", u"Peruuta", u"OK", u"Väärä salasana!",
     u"Windows-käyttöjärjestelmän virhe!", u"Tiedosto on jo olemassa. Haluatko korvata sen?",
     u" on purettu. \nHaluatko avata sen?", u"Vihje", u"Salasanan vihje",
     u"Microsoft Windowsin \"Rajoitettu ja Vieras\" -tilien \nkäyttäjät eivät voi käyttää "
     u"Tarvosta."},
    // 13 Polish
    {u"Odszyfrowywanie",
     u"Uwaga:\nPlik został zaszyfrowany. Aby go otworzyć, musisz uzyskać hasło od nadawcy.",
     u"Wprowadź hasło :", u"Anuluj", u"OK", u"Nieprawidłowe hasło!",
     u"Błąd systemu operacyjnego Windows!", u"Plik już istnieje. Czy chcesz go zastąpić?",
     u" został odszyfrowany. \nCzy chcesz go otworzyć?", u"Podpowiedź", u"Podpowiedź do hasła",
     u"Użytkownicy kont systemu Microsoft Windows \n\"Ograniczone i Gość\" nie mają dostępu do "
     u"programu Tarvos."},
    // 14 Russian
    {u"Расшифровка",
     u"Примечание:\nФайл зашифрован. Чтобы открыть его, получите пароль у отправителя.",
     u"Введите пароль :", u"Отмена", u"ОК", u"Неверный пароль!",
     u"Ошибка операционной системы Windows!", u"Файл уже существует. Заменить его?",
     u" расшифрован. \nОткрыть его?", u"Подсказка", u"Подсказка к паролю",
     u"Пользователи с учётными записями Microsoft Windows \n\"Ограниченная и Гость\" не могут "
     u"работать с Tarvos."},
    // 15 Czech
    {u"Dešifrování",
     u"Poznámka:\nSoubor byl zašifrován. K jeho otevření potřebujete heslo od odesílatele.",
     u"Zadejte heslo :", u"Storno", u"OK", u"Nesprávné heslo!",
     u"Chyba operačního systému Windows!", u"Soubor již existuje. Chcete jej nahradit?",
     u" byl dešifrován. \nChcete jej otevřít?", u"Nápověda", u"Nápověda k heslu",
     u"Uživatelé s účty Microsoft Windows \n\"Omezený a Host\" nemají k programu Tarvos přístup."},
    // 16 Hungarian
    {u"Visszafejtés",
     u"Megjegyzés:\nA fájl titkosítva van. A megnyitásához kérje el a jelszót a feladótól.",
     u"Adja meg a jelszót :", u"Mégse", u"OK", u"Hibás jelszó!",
     u"Windows operációs rendszer hiba!", u"A fájl már létezik. Felülírja?",
     u" visszafejtése megtörtént. \nMegnyitja?", u"Tipp", u"Jelszótipp",
     u"A Tarvos nem érhető el a Microsoft Windows \n\"Korlátozott és Vendég\" fiókkal rendelkező "
     u"felhasználók számára."},
    // 17 Turkish
    {u"Şifre Çözme",
     u"Not:\nDosya şifrelenmiştir. Açmak için parolayı gönderenden almanız gerekir.",
     u"Parolayı girin :", u"İptal", u"Tamam", u"Yanlış parola!", u"Windows işletim sistemi hatası!",
     u"Dosya zaten var. Değiştirmek istiyor musunuz?",
     u" şifresi çözüldü. \nAçmak istiyor musunuz?", u"İpucu", u"Parola ipucu",
     u"Tarvos'a Microsoft Windows \"Sınırlı ve Konuk\" \nhesaplarına sahip kullanıcılar erişemez."},
    // 18 Greek
    {u"Αποκρυπτογράφηση",
     u"Σημείωση:\nΤο αρχείο έχει κρυπτογραφηθεί. Για να το ανοίξετε, χρειάζεστε τον κωδικό "
     u"πρόσβασης από τον αποστολέα.",
     u"Πληκτρολογήστε τον κωδικό πρόσβασης :", u"Άκυρο", u"OK", u"Λάθος κωδικός πρόσβασης!",
     u"Σφάλμα λειτουργικού συστήματος Windows!",
     u"Το αρχείο υπάρχει ήδη. Θέλετε να το αντικαταστήσετε;",
     u" αποκρυπτογραφήθηκε. \nΘέλετε να το ανοίξετε;", u"Υπόδειξη", u"Υπόδειξη κωδικού πρόσβασης",
     u"Το Tarvos δεν είναι διαθέσιμο σε χρήστες με \nλογαριασμούς Microsoft Windows "
     u"\"Περιορισμένος και Επισκέπτης\"."},
    // 19 Danish
    {u"Dekryptering",
     u"Bemærk:\nFilen er krypteret. Du skal have adgangskoden fra afsenderen for at åbne den.",
     u"Angiv adgangskoden :", u"Annuller", u"OK", u"Forkert adgangskode!",
     u"Fejl i Windows-operativsystemet!", u"Filen findes allerede. Vil du erstatte den?",
     u" er dekrypteret. \nVil du åbne den?", u"Tip", u"Tip til adgangskode",
     u"Tarvos kan ikke bruges af brugere med \nMicrosoft Windows-kontiene \"Begrænset og Gæst\"."},
    // 20 Bulgarian
    {u"Дешифриране",
     u"Забележка:\nФайлът е шифрован. За да го отворите, трябва да получите паролата от подателя.",
     u"Въведете паролата :", u"Отказ", u"OK", u"Грешна парола!",
     u"Грешка в операционната система Windows!",
     u"Файлът вече съществува. Искате ли да го замените?",
     u" е дешифриран. \nИскате ли да го отворите?", u"Подсказка", u"Подсказка за паролата",
     u"Tarvos не е достъпен за потребители с \nакаунти на Microsoft Windows \"Ограничен и Гост\"."},
    // 21 Slovak
    {u"Dešifrovanie",
     u"Poznámka:\nSúbor bol zašifrovaný. Na jeho otvorenie potrebujete heslo od odosielateľa.",
     u"Zadajte heslo :", u"Zrušiť", u"OK", u"Nesprávne heslo!",
     u"Chyba operačného systému Windows!", u"Súbor už existuje. Chcete ho nahradiť?",
     u" bol dešifrovaný. \nChcete ho otvoriť?", u"Pomôcka", u"Pomôcka k heslu",
     u"Používatelia s kontami Microsoft Windows \n\"Obmedzené a Hosť\" nemajú k programu Tarvos "
     u"prístup."},
    // 22 Latvian
    {u"Atšifrēšana",
     u"Piezīme:\nFails ir šifrēts. Lai to atvērtu, jums jāsaņem parole no sūtītāja.",
     u"Ievadiet paroli :", u"Atcelt", u"Labi", u"Nepareiza parole!",
     u"Windows operētājsistēmas kļūda!", u"Fails jau pastāv. Vai vēlaties to aizstāt?",
     u" ir atšifrēts. \nVai vēlaties to atvērt?", u"Mājiens", u"Paroles mājiens",
     u"Tarvos nav pieejams lietotājiem ar \nMicrosoft Windows kontiem \"Ierobežots un Viesis\"."},
    // 23 Croatian
    {u"Dešifriranje",
     u"Napomena:\nDatoteka je šifrirana. Da biste je otvorili, lozinku morate dobiti od "
     u"pošiljatelja.",
     u"Unesite lozinku :", u"Odustani", u"U redu", u"Pogrešna lozinka!",
     u"Pogreška operacijskog sustava Windows!", u"Datoteka već postoji. Želite li je zamijeniti?",
     u" je dešifrirana. \nŽelite li je otvoriti?", u"Savjet", u"Savjet za lozinku",
     u"Korisnici s Microsoft Windows računima \n\"Ograničeni i Gost\" ne mogu pristupiti programu "
     u"Tarvos."},
    // 24 Lithuanian
    {u"Iššifravimas",
     u"Pastaba:\nFailas užšifruotas. Norėdami jį atidaryti, slaptažodį turite gauti iš siuntėjo.",
     u"Įveskite slaptažodį :", u"Atšaukti", u"Gerai", u"Neteisingas slaptažodis!",
     u"Windows operacinės sistemos klaida!", u"Failas jau yra. Ar norite jį pakeisti?",
     u" iššifruotas. \nAr norite jį atidaryti?", u"Užuomina", u"Slaptažodžio užuomina",
     u"Tarvos negali naudoti vartotojai, turintys \nMicrosoft Windows paskyras \"Ribota ir "
     u"Svečias\"."},
    // 25 Romanian
    {u"Decriptare",
     u"Notă:\nFișierul a fost criptat. Pentru a-l deschide, trebuie să obțineți parola de la "
     u"expeditor.",
     u"Introduceți parola :", u"Anulare", u"OK", u"Parolă greșită!",
     u"Eroare a sistemului de operare Windows!", u"Fișierul există deja. Doriți să îl înlocuiți?",
     u" a fost decriptat. \nDoriți să îl deschideți?", u"Indiciu", u"Indiciu pentru parolă",
     u"Tarvos nu poate fi accesat de utilizatorii cu \nconturi Microsoft Windows \"Limitat și "
     u"Invitat\"."},
    // 26 Slovenian
    {u"Dešifriranje",
     u"Opomba:\nDatoteka je šifrirana. Za odpiranje potrebujete geslo, ki vam ga da pošiljatelj.",
     u"Vnesite geslo :", u"Prekliči", u"V redu", u"Napačno geslo!",
     u"Napaka operacijskega sistema Windows!", u"Datoteka že obstaja. Ali jo želite zamenjati?",
     u" je dešifrirana. \nAli jo želite odpreti?", u"Namig", u"Namig za geslo",
     u"Uporabniki z računi Microsoft Windows \n\"Omejeni in Gost\" ne morejo dostopati do programa "
     u"Tarvos."},
    // 27 Estonian
    {u"Dekrüptimine", u"Märkus:\nFail on krüptitud. Selle avamiseks peate saatjalt parooli saama.",
     u"Sisestage parool :", u"Loobu", u"OK", u"Vale parool!",
     u"Windowsi operatsioonisüsteemi tõrge!", u"Fail on juba olemas. Kas soovite selle asendada?",
     u" on dekrüptitud. \nKas soovite selle avada?", u"Vihje", u"Paroolivihje",
     u"Tarvos ei ole kättesaadav Microsoft Windowsi \n\"Piiratud ja Külaline\" kontodega "
     u"kasutajatele."},
    // 28 Korean
    {u"암호 해독",
     u"참고:\n이 파일은 암호화되었습니다. 파일을 열려면 보낸 사람에게서 암호를 받아야 합니다.",
     u"암호를 입력하십시오 :", u"취소", u"확인", u"암호가 올바르지 않습니다!",
     u"Windows 운영 체제 오류입니다!", u"파일이 이미 있습니다. 바꾸시겠습니까?",
     u" 파일의 암호를 해독했습니다. \n여시겠습니까?", u"힌트", u"암호 힌트",
     u"Microsoft Windows \"제한 및 게스트\" 계정 사용자는 \nTarvos에 액세스할 수 없습니다."},
}};

// The stub's own table, not HostEnv's (hostenv/src/languages.cpp): it indexes the stub's 29 text
// sets, whose order differs from the suite's language files (Korean at 28; Slovak, Latvian,
// Croatian, Lithuanian, Slovenian and Estonian in other places; Portuguese only as Portugal's),
// and the stub runs on machines without the suite. So the two tables stay apart.
struct LanguageIds {
    // The index into kTexts. Index 0 does not appear in this table and is reached only by the
    // fallback in LanguageIndexOf. Index 6 does not appear either and is reached only by the
    // arithmetic test there.
    int32_t index;
    // Brace initialisation fills the places after the listed identifiers with zeros; a language
    // with more than six identifiers would not fit.
    std::array<uint16_t, 6> ids;  // unused places are 0
};

// Spanish (index 6) has twenty identifiers, one every 1024 from 1034; see LanguageIndexOf.
constexpr auto kLanguageIds = std::to_array<LanguageIds>({
    {1, {1040, 2064}},
    {2, {1028, 3076, 4100}},
    {3, {2052, 5124}},
    {4, {1036, 2060, 3084, 4108, 5132, 6156}},
    {5, {1031, 2055, 3079, 4103, 5127}},
    {7, {1043, 2067}},
    {8, {2070}},
    {9, {1053, 2077}},
    {10, {1041}},
    {11, {1044, 2068}},
    {12, {1035}},
    {13, {1045}},
    {14, {1049}},
    {15, {1029}},
    {16, {1038}},
    {17, {1055}},
    {18, {1032}},
    {19, {1030}},
    {20, {1026}},
    {21, {1051}},
    {22, {1062}},
    {23, {1050, 4122}},
    {24, {1063, 2087}},
    {25, {1048}},
    {26, {1060}},
    {27, {1061}},
    {28, {1042}},
});

// The index into kTexts of the Spanish set, which kLanguageIds leaves out.
constexpr int32_t kSpanish = 6;
constexpr uint16_t kFirstSpanishId = 1034;
constexpr uint16_t kSpanishIdStep = 1024;
// So the accepted identifiers run from 1034 to 1034 + 19 × 1024 = 20490.
constexpr uint16_t kSpanishIdCount = 20;

// Maps a TextId number to its slot in a set.
size_t SlotOf(TextId id) {
    const auto number = size_t(id);
    // Numbers 0 to 5 keep their slot, and higher ones move down one: 7 reads slot 6 and 12 reads
    // slot 11, the last of each set.
    return number < 6 ? number : number - 1;
}

}  // namespace

// The Spanish test comes first, and the table is searched only when it fails.
int32_t LanguageIndexOf(uint16_t langId) {
    // 3082 gives 3082 - 1034 = 2048, a multiple of 1024 with quotient 2, so it is Spanish. 21514
    // gives quotient 20 and fails. The first test matters because the arithmetic is done in int:
    // 10 gives -1024, whose remainder is 0 and whose quotient -1 is below 20, so without that test
    // 10 would count as Spanish.
    if (langId >= kFirstSpanishId && (langId - kFirstSpanishId) % kSpanishIdStep == 0 &&
        (langId - kFirstSpanishId) / kSpanishIdStep < kSpanishIdCount) {
        return kSpanish;
    }
    // The table is searched linearly and the first match wins; no identifier appears twice, so the
    // order of the entries does not change the result.
    for (const LanguageIds& entry : kLanguageIds) {
        for (const uint16_t id : entry.ids) {
            // The zero check keeps the padding from matching, so an identifier of 0 falls through
            // to English.
            if (id != 0 && id == langId) return entry.index;
        }
    }
    // Any identifier that is neither Spanish nor listed gets the English set.
    return kEnglish;
}

// StubText returns a view into static constexpr data, so it stays valid after the call.
std::u16string_view StubText(TextId id, int32_t language) {
    const size_t slot = SlotOf(id);
    // A number above 12 maps to slot 12 or more and returns an empty view, not a text of another
    // set.
    if (slot >= kTextCount) return {};
    // A negative index, or one at kLanguageCount or above, reads the English set.
    const int32_t index = language >= 0 && language < kLanguageCount ? language : kEnglish;
    return kTexts[size_t(index)][slot];
}

}  // namespace tarvos::sealstub
