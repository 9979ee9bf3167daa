#!/usr/bin/env python3
"""Compares the Tobrix state chunk of two Ardour session files: exit 0 when both hold the same bytes."""
import base64
import sys
import xml.etree.ElementTree as ET


def tobrix_chunk(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f'{path}: {error}')
        sys.exit(1)
    for processor in root.iter('Processor'):
        if processor.get('type') == 'vst3' and processor.get('name') == 'Tobrix':
            chunk = processor.find('vst3/chunk')
            if chunk is not None and chunk.text:
                text = chunk.text.strip()
                return base64.b64decode(text + '=' * (-len(text) % 4))
    return None


saved, reloaded = (tobrix_chunk(path) for path in sys.argv[1:3])
if saved is None or reloaded is None:
    print('no Tobrix state chunk in', sys.argv[1] if saved is None else sys.argv[2])
    sys.exit(1)
if saved != reloaded:
    first = next((i for i, (a, b) in enumerate(zip(saved, reloaded)) if a != b), min(len(saved), len(reloaded)))
    print(f'the state chunk changed: {len(saved)} bytes saved, {len(reloaded)} after the reload, first difference at byte {first}')
    sys.exit(1)
print(f'state chunk unchanged ({len(saved)} bytes)')
