#pragma once

// Stand-in of the maker's web-services library QvWebServices: the process-wide
// login (who is signed in, and whether requests may be signed) and the signing
// of requests to the product's web service.
//
// Texts are NUL-terminated UTF-16 (char16_t), as the original library's wide
// strings are.
//
// Installation configuration
// --------------------------
// The installation's consumer key and secret and the accounts the stand-in
// knows live in an INI file of the installation, "Quorvane/QvWebServices.conf",
// looked up in $XDG_CONFIG_HOME (default ~/.config), then in every folder of
// $XDG_CONFIG_DIRS (default /etc/xdg); $QVWEBSERVICES_CONFIG names the file
// directly and wins over both. Nothing of it is compiled in and nothing of the
// key, the secret or a password is ever written to a log.
//   [Consumer]
//   key=<172-character Base64 text>
//   secret=<172-character Base64 text>
//   [Accounts]
//   <name>=<password hash, made by hashAccountPassword (libsodium pwhash string)>
//   [Login]
//   script=<name>:<password> | cancel      scripted sign-in for tests (see the UI library)
//
// The signed-in account is kept per user in $XDG_CONFIG_HOME/Quorvane/
// QvWebServicesLogin.conf (mode 0600): the name and a random session id, no
// password. RestoreLogin makes it active again; Logout removes it.
//
// Signed requests
// ---------------
// SignRequest returns the authorization text
//   QvSig key="K", user="U", product="P", ts="T", nonce="N", block="B", signature="S"
// with
//   K  the consumer key as configured (Base64 characters only),
//   U  the signed-in account name, percent-encoded (UTF-8, unreserved bytes kept),
//   P  the product line code, percent-encoded,
//   T  seconds since 1970-01-01 UTC, decimal,
//   N  16 random bytes as 32 lower-case hexadecimal digits,
//   B  the block that the caller's signing callback made of the request URL text
//      (its UTF-16 little-endian bytes including the terminating NUL), in
//      standard Base64 with padding,
//   S  Base64 of HMAC-SHA256 keyed with the consumer secret's text (its ASCII
//      bytes, not Base64-decoded) over the canonical text
//        "QvSig-1\n" K "\n" U "\n" P "\n" T "\n" N "\n" B
//      (the values exactly as they stand between the quotes).
// A verifier recomputes S with the secret that belongs to K, rejects a T more
// than 300 seconds away from its clock, and recovers the URL from B: the block
// starts with its 16-bit little-endian total length and constant count C,
// then C 16-bit little-endian slot positions of the constant bytes; the other
// slots of the data area, in order, hold the input transformed (pairs of bytes
// swapped, then the whole reversed), which the verifier undoes.
//
// Threads: every member may be called from any thread; the state is guarded.

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::WebServices {

// The recorder's packing function: text → block (see signRequestCallback).
// With a null buffer or capacity <= 0 it returns the needed size.
using SignRequestCallback = int (*)(const char16_t *text, char *buffer, int capacity);

enum Server { ProductionServer = 0, StagingServer = 1 };
enum HttpMethod { HttpGet = 0, HttpPost = 1, HttpPut = 2, HttpDelete = 3 };
enum ParsingMode { ParseNone = 0, ParseQuery = 1, ParseUrlOnly = 2 };

struct RequestParam
{
    const char16_t *name = nullptr;
    const char16_t *value = nullptr;
};

class WebServicesConfiguration
{
public:
    void SetServer(Server server) { m_server = server; }
    void SetConsumerKey(const char16_t *key) { m_consumerKey = key ? key : u""; }
    void SetConsumerSecret(const char16_t *secret) { m_consumerSecret = secret ? secret : u""; }
    void SetProductLineCode(const char16_t *code) { m_productLineCode = code ? code : u""; }
    void SetOrvimUserId(const char16_t *userId) { m_orvimUserId = userId ? userId : u""; }

    Server server() const { return m_server; }
    const std::u16string &consumerKey() const { return m_consumerKey; }
    const std::u16string &consumerSecret() const { return m_consumerSecret; }
    const std::u16string &productLineCode() const { return m_productLineCode; }
    const std::u16string &orvimUserId() const { return m_orvimUserId; }

private:
    Server m_server = ProductionServer;
    std::u16string m_consumerKey;
    std::u16string m_consumerSecret;
    std::u16string m_productLineCode;
    std::u16string m_orvimUserId;
};

class WebServicesManager
{
public:
    static WebServicesManager *GetInstance();

    void SetConfiguration(const WebServicesConfiguration &configuration);

    // Makes the stored login of this user active; false when there is none
    // or its account is no longer known.
    bool RestoreLogin();

    // Signed in, and the configuration holds a key and a secret of the right
    // form: requests can be signed.
    bool IsLoginValid() const;
    bool IsLoggedIn() const;

    // Copies the signed-in name (NUL-terminated, cut to capacity - 1) and
    // returns its length; an empty text when nobody is signed in.
    int GetLoginUserName(char16_t *buffer, int capacity) const;

    // The authorization text for a request to url (see above), allocated with
    // new[] and owned by the caller; null when no login is valid, the
    // callback makes no block, or url is null.
    char16_t *SignRequest(const char16_t *url, const RequestParam *params, int paramCount, HttpMethod method,
                          ParsingMode parsingMode, const char16_t *token, const char16_t *tokenSecret,
                          SignRequestCallback callback);

    // Checks the name and password against the installation's accounts and,
    // when they match, signs in and stores the login. Used by the UI library.
    bool Login(const char16_t *name, const char16_t *password);
    void Logout();

private:
    WebServicesManager() = default;
};

// The password hash to write under [Accounts] for an account of the stand-in
// (empty on failure).
std::string hashAccountPassword(const std::string &password);

// A new random consumer key or secret for an installation: 129 random bytes
// as 172 Base64 characters.
std::string generateConsumerText();

// Reads the installation's consumer key and secret (see above); false when no
// configuration file holds both.
bool readInstallationConsumer(std::u16string &key, std::u16string &secret);

// The configuration file in use, or an empty text when none exists.
std::string installationConfigurationPath();

// Every settings file this library and its UI library read: the stored login
// (whether or not it exists) and the configuration file in use, if any. For a
// host that screens its settings files before anything reads them.
std::vector<std::string> settingsFilePaths();

} // namespace Quorvane::WebServices
