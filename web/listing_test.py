#!/usr/bin/env python3
"""The site's index lists the pack as a BBS file area does, and the archive it names is there:
a link to a ZIP of the native pack, its size as the listing gives it.

    listing_test.py SITE PACK     (exits 77 when the site was not built)
"""
import os
import re
import sys
import zipfile

site, pack = sys.argv[1:3]
index = os.path.join(site, 'index.html')
if not os.path.exists(index):
    print('no site in %s: skipped' % site)
    sys.exit(77)
page = open(index, encoding='utf-8').read()
link = re.search(r'<a href="KIVPK16.ZIP" download><b>KIVPK16.ZIP</b></a>\s+(\d+) ', page)
assert link, 'the listing names no archive it links to'
archive = os.path.join(site, 'KIVPK16.ZIP')
assert os.path.getsize(archive) == int(link.group(1)), 'the listing gives %s bytes, the archive has %d' % (
    link.group(1), os.path.getsize(archive))
with zipfile.ZipFile(archive) as z:
    assert z.testzip() is None, 'a file in the archive is damaged'
    names = sorted(z.namelist())
    for name in names:
        with open(os.path.join(pack, name), 'rb') as f:
            assert z.read(name) == f.read(), name + ' differs from the pack'
assert sorted(os.listdir(pack)) == names, 'the archive holds %r, the pack %r' % (names, sorted(os.listdir(pack)))
print('the listing links KIVPK16.ZIP, %s bytes, the %d files of the pack' % (link.group(1), len(names)))
