// A shared library that loads but exports no getNivoValue.
extern "C" int somethingElse()
{
    return 1;
}
