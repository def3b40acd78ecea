#!/usr/bin/env python3
"""Checks every link and picture of the README and the pages under docs/: a relative target must
exist, and a #fragment must name a heading of the page it points to (as a Markdown renderer
makes heading anchors). Links to other sites are left alone. Exit 1 with each broken link."""
import os
import re
import sys

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
link = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
heading = re.compile(r'^#{1,6}\s+(.*?)\s*#*\s*$')


def slug(title):
    title = re.sub(r'`|\*\*|\*|_', lambda m: '' if m.group(0) != '_' else '_', title)
    title = title.strip().lower()
    title = re.sub(r'[^\w\- ]', '', title)
    return title.replace(' ', '-')


def anchors(path):
    found, fenced = set(), False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('```'):
                fenced = not fenced
            m = None if fenced else heading.match(line)
            if m:
                found.add(slug(m.group(1)))
    return found


def pages():
    yield os.path.join(root, 'README.md')
    for folder, _, files in os.walk(os.path.join(root, 'docs')):
        for name in sorted(files):
            if name.endswith('.md'):
                yield os.path.join(folder, name)


broken, checked = [], 0
for page in pages():
    fenced = False
    with open(page, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('```'):
                fenced = not fenced
            if fenced:
                continue
            for target in link.findall(line):
                if re.match(r'^[a-z]+:', target):
                    continue
                checked += 1
                path, _, fragment = target.partition('#')
                where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                name = f'{os.path.relpath(page, root)}:{number}: {target}'
                if not os.path.exists(where):
                    broken.append(f'{name}: no such file')
                elif fragment and (not where.endswith('.md') or fragment not in anchors(where)):
                    broken.append(f'{name}: no heading #{fragment}')

for b in broken:
    print(b)
print(f'links: {checked} checked, {len(broken)} broken')
sys.exit(1 if broken else 0)
