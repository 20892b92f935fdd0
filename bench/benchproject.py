"""Projects for the bench scripts: one place for the options every generated
project uses (a court bundle with page-of labels and numbered tabs)."""

import json
import uuid


def stable_id(n):
    """The id a generated project gives its n-th object: the same every run."""
    return str(uuid.UUID(int=n)).upper()


def document(n, title, file_name, kind, pages, path=None):
    return {"id": stable_id(n), "title": title, "date": "", "fileName": file_name, "kind": kind,
            "pageCount": pages, "path": file_name if path is None else path}


def project(sections, cover, include_index=True, stamp_first_page=True):
    """A project of `sections` (each a dict with id, title, divider and
    documents) and `cover` (title, subtitle, details, preparedBy; include)."""
    full_cover = {"include": True, "title": "", "subtitle": "", "details": "", "preparedBy": "", "date": ""}
    full_cover.update(cover)
    return {
        "version": 1,
        "cover": full_cover,
        "sections": sections,
        "options": {
            "includeIndex": include_index, "indexTitle": "INDEX", "indexStyle": "table", "showTabColumn": True,
            "showDateColumn": True,
            "labels": {"format": "pageOf", "prefix": "", "start": 1, "digits": 6, "position": "bottomCenter",
                       "fontSize": 10.0, "numberFrom": "firstPage", "stampCover": False, "whiteBox": True,
                       "bold": False},
            "tabs": {"style": "numbers", "word": "Tab", "startAt": 1, "tabSheets": False,
                     "stampFirstPage": stamp_first_page, "inBookmarks": True},
            "paper": "a4", "normalize": True, "roomForLabel": True, "doubleSided": False, "blankPageText": True,
            "keepDocumentBookmarks": True},
        "preset": "courtBundle",
    }


def write(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out, indent=2, sort_keys=True, ensure_ascii=False)
