/*
 * Implements the lists behind the document manager and the editor. Both hold plain pointers in
 * order of registration and own nothing, so whoever adds an object must remove it before
 * destroying it. The host reads the reactor lists and does the notifying itself.
 */
#include "draftora/DrHost.h"
#include "draftora/Reactors.h"

#include <algorithm>

DrRxObject::~DrRxObject() = default;
DrOrvimReactor::~DrOrvimReactor() = default;
DrDbDatabase::~DrDbDatabase() = default;
DrApDocManagerReactor::~DrApDocManagerReactor() = default;
DrEditorReactor::~DrEditorReactor() = default;

DrApDocument::DrApDocument(std::wstring title, std::wstring fileName)
    : title(std::move(title)),
      file(std::move(fileName))
{
}

DrApDocument::~DrApDocument() = default;

namespace {

template <typename Item> void addOnce(std::vector<Item *> &list, Item *item)
{
    // Null and repeated entries are ignored without a word, so a reactor added twice is still
    // called once.
    if (item && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

template <typename Item> void removeFrom(std::vector<Item *> &list, Item *item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

void DrApDocManager::addReactor(DrApDocManagerReactor *reactor)
{
    addOnce(reactorList, reactor);
}

void DrApDocManager::removeReactor(DrApDocManagerReactor *reactor)
{
    removeFrom(reactorList, reactor);
}

DrApDocument *DrApDocManager::document(const DrDbDatabase *database) const
{
    // Matches by address, because each database is a member of its document.
    for (DrApDocument *each : documents)
        if (each->database() == database)
            return each;
    return nullptr;
}

void DrApDocManager::add(DrApDocument *document)
{
    addOnce(documents, document);
}

void DrApDocManager::remove(DrApDocument *document)
{
    removeFrom(documents, document);
    // Keeps curDocument() from pointing to a document that is about to be destroyed.
    if (current == document)
        current = nullptr;
}

void DrEditor::addReactor(DrEditorReactor *reactor)
{
    addOnce(reactorList, reactor);
}

void DrEditor::removeReactor(DrEditorReactor *reactor)
{
    removeFrom(reactorList, reactor);
}

DrApDocManager *drDocManagerPtr()
{
    static DrApDocManager manager;
    return &manager;
}

DrRxObject *drSysRegistryAt(const wchar_t *key)
{
    // Compared as text, since the key's pointer differs between modules.
    if (key && std::wstring(key) == L"DrEditor")
        return &DrHost::editor();
    return nullptr;
}
