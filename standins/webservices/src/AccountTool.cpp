// qvwebservices-account NAME: reads a password from standard input and prints
// the line to add under [Accounts] of the installation's QvWebServices.conf.
#include "qvwebservices/WebServicesManager.h"

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2 || std::string(argv[1]).empty()) {
        std::cerr << "usage: qvwebservices-account NAME < password\n";
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    if (password.empty()) {
        std::cerr << "qvwebservices-account: no password on standard input\n";
        return 2;
    }
    const std::string hash = Quorvane::WebServices::hashAccountPassword(password);
    if (hash.empty()) {
        std::cerr << "qvwebservices-account: the password could not be hashed\n";
        return 1;
    }
    std::cout << argv[1] << '=' << hash << '\n';
    return 0;
}
