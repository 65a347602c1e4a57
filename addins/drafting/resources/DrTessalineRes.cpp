// The module's resource library: its string resources by id.
extern "C" __attribute__((visibility("default"))) const wchar_t *DrTessalineResString(int id)
{
    switch (id) {
    case 103:
        return L"TESSALINE";
    case 104:
        return L"VIDORRA";
    default:
        return nullptr;
    }
}
