#!/usr/bin/env python3
"""Writes quorvex/app/core/platform/factory_object_data.cpp, the fixed data of factory_object_table.

Run from the repository root:
    python3 scripts/gen_factory_object_data.py > quorvex/app/core/platform/factory_object_data.cpp

The data below is written the way the tables are published: the drum-sample map as the key set of
each DUDERU bank code plus the counterparts that are known (single rows, runs and the two block
rules), the wave-sequence step map whole as runs, and the Init Drum Kit and Init Wave Sequence as
their byte layouts. The script checks what can be checked while writing (no key twice, no
counterpart for a key outside its key set, the published totals) and fails rather than write a
table that breaks them. Drum samples whose counterpart is not known get none: they stay keys with
no value, never a guess.
"""
import base64
import re
import sys
import zlib

# Numbers with an entry in the drum-sample map, per DUDERU sample-bank code.
DRUM_KEY_SETS = """\
Code 0: 0-1387 except 30, 36, 46, 336, 341, 394-398, 609-613, 713, 778, 807, 826, 859, 896, 910, 913-916, 926, 973, 991-993, 1005, 1010, 1014, 1021-1023, 1025, 1027, 1030-1053, 1074-1075, 1080, 1082-1095, 1163-1164, 1167, 1169, 1172-1177, 1204-1208, 1212-1215, 1221, 1223-1225, 1232-1233, 1235-1237, 1239-1240, 1244, 1252-1254, 1262, 1264-1266, 1268-1271, 1273-1294, 1297-1356, 1358-1372
Code 1: 0
Code 4: 0, 88-89, 553-561, 730, 873-875, 981, 1110-1114, 1157-1167, 1171, 1231, 1233, 1238-1240, 1242, 1244, 1246, 1251, 1256, 1327-1347, 1359-1392, 1397-1399, 1452-1462, 1466, 1474
Code 5: 0-646 except 95-96, 199, 216-217, 263, 357, 521, 546
Code 12: 0-914 except 21, 24, 30-33, 63-69, 74-75, 77-78, 80-85, 87-89, 91, 93-94, 96-101, 103-108, 116-117, 125, 128, 139-140, 143, 145, 147, 150-151, 153-156, 158-168, 170, 174, 178-181, 192, 194, 197-198, 208-214, 217-221, 223-232, 234-238, 240-246, 250, 254-257, 270, 274-275, 278-279, 291, 296, 307-308, 321-326, 343, 345-346, 348-350, 353-360, 363-364, 375-377, 382, 389-396, 398-410, 412-413, 417, 423, 429, 440-442, 445-446, 449-450, 452-454, 456-458, 471, 479, 481, 488, 492, 495, 497, 501, 503, 506-507, 509, 512, 515, 530, 532, 543-545, 552-556, 558-564, 571-572, 574-576, 578-579, 582-583, 588-592, 601, 604-605, 609, 611, 619-621, 623-628, 630, 632-635, 639-643, 648, 656-657, 670-672, 687, 702-708, 719-726, 731, 754-756, 815, 830-831, 835-836, 894
Code 13: 0-80 except 2-3, 5-8, 10, 15, 17-18, 26-27, 34-35, 39, 41, 44, 47, 49, 54, 56-57, 59-67, 73-76, 78
Code 18: 0-7, 12, 16, 20, 24-47, 64-83, 88, 90, 92, 94, 96-99, 106, 108, 110, 112-114, 119, 121, 126-131, 133, 137-138, 143, 147, 149, 151, 153, 155, 157, 159-166, 183-206, 223-242, 244, 246, 251-255, 257, 259, 261, 267-271, 273, 275, 277, 283-286, 296-297, 299, 301, 303-306, 315, 317, 320, 322-327, 336, 339, 342-346, 355-363, 366, 368-369, 371, 373, 375, 377, 379, 381-388, 405-428, 445-468, 485-508, 525-548, 565-588, 605-622, 627-630, 633-634, 639-641, 643, 646-651, 658-666, 675-682, 731, 733, 743-745, 752-760, 767-773, 775-777, 780, 782, 784-791, 795-802, 810-812, 815-818, 827-835, 838-839, 841, 844-845, 849, 851, 853, 855, 857, 861, 865, 867, 871, 875, 879-882, 891-898, 903, 905, 907, 911, 915, 919, 921, 923, 925-928, 937-944, 957, 959, 961, 963, 965, 967, 969, 975, 980-981, 983, 985, 987, 989, 991, 993, 995, 997, 999, 1001, 1003, 1007, 1011, 1013, 1015, 1017, 1025
Code 19: 0-301 except 24-26, 30-33, 71-74, 79-82, 87-90, 158, 169-176, 195-198, 220, 224, 230, 232, 235, 237, 239, 244-245, 249, 251, 253, 261-263, 265-266, 269, 274-275, 277, 291, 293, 297, 299-300
Code 20: 0-7, 56-63, 112-119, 168-175, 224-231, 280-287, 352-359, 408-415, 464-471, 520-527, 576-583, 632-639, 688-695, 744-751, 800-807, 886-893, 942-949, 998-1005, 1054-1061, 1110-1117, 1166-1173
Code 21: 0-1008 except 534-535, 544-546, 550-555, 590-591, 761, 865-867, 949-951
"""

# The wave-sequence step map, whole: "a-b -> c" maps key numbers a..b onto c..c + (b - a).
STEP_MAP_LINES = """\
Code 0 to bank 0, numbers 0 to 249: 0-5 -> 2, 9-11 -> 20, 13-14 -> 24, 17-24 -> 28, 28 -> 39, 32 -> 43, 35 -> 46, 40-42 -> 59, 47-50 -> 66, 51-52 -> 73, 53 -> 88, 54 -> 75, 56 -> 76, 57 -> 91, 58 -> 79, 60 -> 71, 61 -> 70, 64 -> 92, 76-78 -> 106, 80 -> 110, 84-86 -> 114, 87 -> 118, 89-90 -> 120, 92 -> 123, 100 -> 131, 101 -> 133, 102 -> 132, 103-105 -> 134, 106 -> 165, 109 -> 138, 111 -> 149, 116-117 -> 157, 121 -> 162, 123 -> 164, 124-127 -> 166, 193-194 -> 303, 197 -> 318, 199 -> 316, 200 -> 315, 201 -> 317, 203 -> 319, 209-211 -> 325, 213 -> 355, 226 -> 399, 230 -> 401, 236-238 -> 415, 239 -> 422, 241 -> 424, 246-249 -> 430
Code 0 to bank 0, numbers 250 to 499: 251-256 -> 435, 258 -> 443, 261-262 -> 446, 264 -> 449, 273-274 -> 470, 278 -> 456, 319 -> 514, 324-329 -> 519, 330 -> 526, 356 -> 550, 358-362 -> 552, 364-366 -> 559, 367-368 -> 563, 370 -> 599, 372-376 -> 566, 382 -> 580, 383-384 -> 585, 385-388 -> 591, 390 -> 588, 394-395 -> 578, 396 -> 587, 397-399 -> 582, 400-401 -> 597, 402 -> 604, 406 -> 603, 407-408 -> 600, 409-410 -> 607, 412 -> 611, 413 -> 610, 416 -> 619, 419 -> 616, 421 -> 621, 422-423 -> 621, 424-425 -> 622, 427 -> 624, 429 -> 625, 430-431 -> 625, 432 -> 626, 435 -> 628, 436 -> 628, 437 -> 631, 439 -> 630, 440 -> 630, 441 -> 632, 443 -> 633, 445 -> 634, 446-448 -> 634, 450 -> 637, 453 -> 638, 455-458 -> 639, 459 -> 647, 460-461 -> 645, 462 -> 648, 469 -> 655, 470-471 -> 655, 472 -> 656, 474-475 -> 657, 477-478 -> 660, 480-482 -> 662, 484 -> 666, 488 -> 669
Code 0 to bank 0, numbers 500 to 749: 502-504 -> 683, 509-511 -> 690, 521-524 -> 702, 526-527 -> 707, 529 -> 710, 545-554 -> 726, 556 -> 737, 558 -> 739, 561-563 -> 742, 565-571 -> 746, 574-579 -> 755, 581-594 -> 762, 596 -> 777, 598-600 -> 779, 609-616 -> 790, 619 -> 800, 621-627 -> 802, 631-632 -> 812, 636 -> 817, 639 -> 820, 646 -> 827, 652-655 -> 833, 667 -> 848, 669-670 -> 850, 673 -> 854, 675 -> 856, 677 -> 858, 683 -> 864, 686 -> 867, 690 -> 871, 695 -> 876, 699 -> 880, 701-703 -> 882, 711 -> 892, 718 -> 899, 721 -> 902, 726-728 -> 907, 732-749 -> 913
Code 0 to bank 0, numbers 750 to 999: 760 -> 941, 765-768 -> 946, 770 -> 951, 772 -> 953, 775-779 -> 956, 781 -> 962, 785 -> 966, 789 -> 970, 798-807 -> 979, 809-835 -> 990, 839 -> 1020, 859 -> 1040, 861 -> 1042, 866 -> 1047, 869 -> 1050, 891 -> 1072, 904 -> 1085, 918 -> 1099, 928 -> 1109, 932 -> 1113, 942-957 -> 1123, 960-961 -> 1141, 963 -> 1144, 965-966 -> 1146, 969-970 -> 1150, 974 -> 1155, 986-987 -> 1167
Code 0 to bank 0, numbers 1000 to 1249: 1013 -> 1194, 1027 -> 1208, 1037 -> 1218, 1040-1048 -> 1221, 1064-1079 -> 1245, 1086-1087 -> 1267, 1090-1091 -> 1271, 1093 -> 1274, 1095 -> 1276, 1097 -> 1278, 1100-1108 -> 1281, 1110-1121 -> 1291, 1123-1124 -> 1304, 1144 -> 1325, 1167-1173 -> 1348, 1178-1179 -> 1359, 1182-1187 -> 1363, 1192 -> 1372, 1193-1198 -> 1374, 1201-1206 -> 1387, 1209-1212 -> 1400, 1213-1214 -> 1380, 1220-1223 -> 1421, 1225-1231 -> 1426, 1233-1234 -> 1434, 1236 -> 1437, 1242 -> 1443, 1245 -> 1459, 1248 -> 1509, 1249 -> 1463
Code 0 to bank 0, numbers 1250 to 1499: 1251 -> 1488, 1254 -> 1475, 1256 -> 1473, 1260 -> 1482, 1265 -> 1485, 1266 -> 1508, 1267 -> 1516, 1268-1269 -> 1510, 1273 -> 1512, 1274 -> 1506, 1276 -> 1467, 1281 -> 1519, 1286 -> 1498, 1288 -> 1465, 1294 -> 1478, 1296-1305 -> 1520, 1307-1314 -> 1531, 1316 -> 1543, 1320-1324 -> 1547, 1325 -> 1555, 1327-1329 -> 1557, 1330 -> 1561, 1331-1337 -> 1572, 1341-1342 -> 1581, 1344-1345 -> 1584, 1350-1351 -> 1590, 1354-1355 -> 1594, 1359 -> 1599, 1386-1389 -> 1626, 1391 -> 1631, 1396 -> 1636, 1398 -> 1638, 1405 -> 1655, 1416 -> 1666, 1418-1420 -> 1668, 1425 -> 1676, 1428 -> 1679, 1430 -> 1680, 1434 -> 1683, 1464-1467 -> 1714, 1494 -> 1752
Code 0 to bank "9500d48c": 438 -> 3, 479 -> 5, 1429 -> 8, 1470 -> 13
Code 1 to bank 1: 10 -> 61
Code 4 to bank 0: 3-5 -> 12, 7 -> 16, 36 -> 356, 41 -> 385, 49 -> 442, 53 -> 462, 54 -> 501, 56 -> 525, 57 -> 527, 64 -> 571, 68 -> 620, 69 -> 629, 70 -> 629, 71 -> 659, 72 -> 659, 78 -> 358, 81-84 -> 1394, 86 -> 1399, 87-89 -> 1404, 184 -> 1570, 195 -> 1646, 207-208 -> 1718, 227 -> 117
Code 5 to bank 1: 7 -> 11
Code 8 to bank "9515b3ea": 9 -> 13, 15-16 -> 15, 18-19 -> 17, 55-56 -> 46, 137-138 -> 101, 154-155 -> 108
Code 8 to bank 0: 10-12 -> 144, 79-80 -> 190, 91-92 -> 197, 101-102 -> 205
Code 9 to bank "9500d48c+1": 2 -> 2, 4 -> 3
Code 9 to bank "9515b3ea+1": 8 -> 8, 10 -> 10
"""

MONO, STEREO = "9500d48c", "e2b071b3+1"

# Known drum-sample counterparts, as (code, first key, last key, bank, first value): the keys
# first..last map in order onto first value.. in the bank (an int code or a short id).
DRUM_VALUES = [
    # Single rows and runs per code.
    (0, 0, 0, 0, 205), (0, 35, 35, 0, 389), (0, 37, 37, 0, 309), (0, 1373, 1373, 0, 3954),
    (0, 1387, 1387, 0, 3457), (0, 255, 325, 0, 1146), (0, 205, 205, 0, 988), (0, 988, 988, 0, 3477),
    (0, 846, 846, 0, 3188),
    (1, 0, 0, 1, 0),
    (4, 0, 0, 0, 201), (4, 554, 554, "9500d48c", 179), (4, 1343, 1344, "9500d48c", 193),
    (4, 1345, 1345, 0, 3474), (4, 1346, 1346, 0, 1378), (4, 1474, 1474, 0, 3950), (4, 1167, 1167, 0, 3188),
    (5, 0, 0, 1, 48), (5, 353, 353, 1, 727), (5, 354, 354, 1, 344), (5, 568, 631, 1, 992),
    (5, 646, 646, 1, 1075),
    (12, 0, 0, 0, 400), (12, 49, 49, "9500d48c", 280), (12, 119, 119, 0, 1385), (12, 120, 120, 0, 1226),
    (12, 837, 893, "9500d48c", 542), (12, 914, 914, "9500d48c", 619),
    (13, 0, 1, 1, 109), (13, 4, 4, 1, 100), (13, 80, 80, 1, 1083),
    (18, 0, 0, 0, 144), (18, 12, 12, "e2b071b3", 4), (18, 112, 112, 0, 1), (18, 940, 940, 0, 2969),
    (18, 1011, 1011, 0, 1382), (18, 1025, 1025, "e2b071b3", 655),
    (19, 0, 23, "e2b071b3+1", 0), (19, 29, 29, "e2b071b3+1", 265), (19, 34, 34, "e2b071b3+1", 27),
    (19, 38, 42, 1, 92), (19, 301, 301, "e2b071b3+1", 259),
    (20, 1, 1, 0, 1),
    (21, 0, 0, 1, 0), (21, 8, 8, "e2b071b3+1", 260), (21, 150, 150, "e2b071b3+1", 356),
    (21, 151, 151, "e2b071b3+1", 31), (21, 1008, 1008, "e2b071b3+1", 259),
    (21, 527, 527, 1, 513), (21, 528, 528, "e2b071b3+1", 600), (21, 529, 529, "e2b071b3+1", 135),
    (21, 530, 530, 1, 514), (21, 531, 531, "e2b071b3+1", 601), (21, 532, 532, "e2b071b3+1", 136),
    # Neighbouring keys onto neighbouring values in reverse order.
    (0, 1120, 1120, 0, 3777), (0, 1121, 1121, 0, 3776), (0, 1127, 1127, 0, 3783), (0, 1128, 1128, 0, 3782),
    (0, 1138, 1138, 0, 3837), (0, 1139, 1139, 0, 3836), (0, 1145, 1145, 0, 3798), (0, 1146, 1146, 0, 3797),
    (0, 1257, 1257, 0, 3938), (0, 1258, 1258, 0, 3937), (5, 155, 155, 1, 286), (5, 156, 156, 1, 285),
    (5, 490, 490, 1, 881), (5, 491, 491, 1, 880), (12, 691, 691, 0, 3225), (12, 692, 692, 0, 3224),
    (12, 696, 696, 0, 3221), (12, 697, 697, 0, 3220), (13, 71, 71, 1, 598), (13, 72, 72, 1, 597),
    (18, 650, 650, 0, 1858), (18, 651, 651, 0, 1857),
]

# Code 20: its blocks of eight numbers, in key order, onto eight code-0 numbers from these.
CODE_20_BLOCK_TARGETS = [0, 24, 48, 72, 96, 120, 496, 520, 544, 568, 592, 616, 640, 664, 1069, 1451, 1427,
                         1403, 1776, 1800, 1824]


def rule_values():
    values = []
    blocks = [r for r in DRUM_KEY_RANGES[20]]
    assert len(blocks) == len(CODE_20_BLOCK_TARGETS) and all(b - a == 7 for a, b in blocks)
    for (first, last), target in zip(blocks, CODE_20_BLOCK_TARGETS):
        values.append((20, first, last, 0, target))
    # Code 21, numbers 0..143: groups of 24, eight onto code 1 then sixteen onto "e2b071b3+1".
    for g in range(6):
        values.append((21, 24 * g, 24 * g + 7, 1, 8 * g))
        values.append((21, 24 * g + 8, 24 * g + 23, "e2b071b3+1", 260 + 16 * g))
    return values


def parse_numbers(text):
    numbers = set()
    for item in text.split(","):
        item = item.strip()
        if "-" in item:
            a, b = map(int, item.split("-"))
            assert a < b, item
            numbers.update(range(a, b + 1))
        else:
            numbers.add(int(item))
    return numbers


def parse_key_sets():
    keys = {}
    for line in DRUM_KEY_SETS.splitlines():
        m = re.fullmatch(r"Code (\d+): (.*)", line)
        assert m, line
        code, members = int(m.group(1)), m.group(2)
        if " except " in members:
            whole, holes = members.split(" except ")
            numbers = parse_numbers(whole) - parse_numbers(holes)
        else:
            numbers = parse_numbers(members)
        assert code not in keys, code
        keys[code] = numbers
    return keys


def ranges_of(numbers):
    out = []
    for n in sorted(numbers):
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return [tuple(r) for r in out]


def parse_step_map():
    entries = {}
    for line in STEP_MAP_LINES.splitlines():
        m = re.fullmatch(r'Code (\d+) to bank (\d+|"[0-9a-f+1]+")(?:, numbers \d+ to \d+)?: (.*)', line)
        assert m, line
        code = int(m.group(1))
        bank = int(m.group(2)) if m.group(2).isdigit() else m.group(2).strip('"')
        for item in m.group(3).split(", "):
            keys, value = item.split(" -> ")
            a, _, b = keys.partition("-")
            a, b = int(a), int(b or a)
            for i in range(b - a + 1):
                key = (code, a + i)
                assert key not in entries, key
                entries[key] = (bank, int(value) + i)
    return entries


def expand(runs):
    entries = {}
    for code, first, last, bank, value in runs:
        for i in range(last - first + 1):
            key = (code, first + i)
            if key in entries:
                assert entries[key] == (bank, value + i), (key, entries[key], (bank, value + i))
            entries[key] = (bank, value + i)
    return entries


def runs_of(entries):
    """Maximal runs (code, first, last, bank, first value) over entries in key order."""
    runs = []
    for (code, number), (bank, value) in sorted(entries.items()):
        if runs:
            c, f, l, b, v = runs[-1]
            if c == code and l == number - 1 and b == bank and v + (l - f) == value - 1:
                runs[-1] = (c, f, number, b, v)
                continue
        runs.append((code, number, number, bank, value))
    return runs


def drum_kit_record():
    record = bytearray(38424)
    record[0:13] = b"Init Drum Kit"
    key_settings = bytes.fromhex(
        "01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 40 00 00 00 00 04 00")
    for k in range(128):
        base = 24 + 300 * k
        record[base] = 1
        for j in range(8):
            record[base + 34 * j + 1:base + 34 * j + 5] = b"KORG"
            record[base + 34 * j + 13:base + 34 * j + 15] = b"MS"
        record[base + 272:base + 300] = key_settings
    return bytes(record)


def wave_sequence_record():
    record = bytearray(2216)
    record[0:18] = b"Init Wave Sequence"
    record[24:40] = bytes.fromhex("01 05 00 00 00 00 00 00 00 00 64 00 00 00 00 80")
    step = bytes.fromhex(
        "00 4B 4F 52 47 00 00 00 00 00 00 00 00 4D 53 00 00 00 02 00 7F 00 00 00 00 00 00 19 00 04 01 00 00 00")
    for s in range(64):
        record[40 + 34 * s:74 + 34 * s] = step
    return bytes(record)


def stored_text(record):
    return base64.b64encode(zlib.compress(record, 9)).decode("ascii")


def bank_expr(bank):
    return f"code({bank})" if isinstance(bank, int) else f'id("{bank}")'


def emit_runs(name, runs, out):
    out.append(f"constexpr ValueRun {name}[] = {{")
    for code, first, last, bank, value in runs:
        out.append(f"    {{{code}, {first}, {last}, {bank_expr(bank)}, {value}}},")
    out.append("};")


def main():
    global DRUM_KEY_RANGES
    key_sets = parse_key_sets()
    DRUM_KEY_RANGES = {code: ranges_of(numbers) for code, numbers in key_sets.items()}
    drum_values = expand(DRUM_VALUES + rule_values())
    for (code, number) in drum_values:
        assert number in key_sets.get(code, ()), ("counterpart for a key outside the key set", code, number)
    assert sum(len(n) for n in key_sets.values()) == 4506
    steps = parse_step_map()
    assert len(steps) == 661
    kit, wsq = drum_kit_record(), wave_sequence_record()
    kit_text, wsq_text = stored_text(kit), stored_text(wsq)
    assert (len(kit_text), len(wsq_text)) == (316, 104), (len(kit_text), len(wsq_text))

    out = [
        "// Generated by scripts/gen_factory_object_data.py; do not edit.",
        '#include "core/platform/factory_object_data.hpp"',
        "",
        "namespace quorvex::factory_object_data {",
        "namespace {",
        "",
        "constexpr MsBank code(std::int32_t bank_code) { return MsBank::of_code(bank_code); }",
        "constexpr MsBank id(std::string_view short_id) { return MsBank::of_sample_bank(short_id); }",
        "",
        "// clang-format off",
        f"// {sum(len(n) for n in key_sets.values())} drum-sample keys in {sum(len(r) for r in DRUM_KEY_RANGES.values())} ranges.",
        "constexpr KeyRange DRUM_KEY_RANGE_DATA[] = {",
    ]
    for code in sorted(DRUM_KEY_RANGES):
        line = "   "
        for first, last in DRUM_KEY_RANGES[code]:
            item = f" {{{code}, {first}, {last}}},"
            if len(line) + len(item) > 110:
                out.append(line)
                line = "   "
            line += item
        out.append(line)
    out.append("};")
    out.append("")
    out.append(f"// {len(drum_values)} known drum-sample counterparts.")
    emit_runs("DRUM_VALUE_RUN_DATA", runs_of(drum_values), out)
    out.append("")
    out.append(f"// {len(steps)} wave-sequence step entries.")
    emit_runs("STEP_RUN_DATA", runs_of(steps), out)
    out += [
        "// clang-format on",
        "",
        "}  // namespace",
        "",
        "const std::span<const KeyRange> DRUM_KEY_RANGES{DRUM_KEY_RANGE_DATA};",
        "const std::span<const ValueRun> DRUM_VALUE_RUNS{DRUM_VALUE_RUN_DATA};",
        "const std::span<const ValueRun> STEP_RUNS{STEP_RUN_DATA};",
        "",
        "// The records compressed with zlib at level 9, in standard Base64.",
        "const std::string_view INIT_DRUM_KIT_TEXT =",
    ]
    out += [f'    "{kit_text[i:i + 100]}"' for i in range(0, len(kit_text), 100)]
    out[-1] += ";"
    out.append("const std::string_view INIT_WAVE_SEQUENCE_TEXT =")
    out += [f'    "{wsq_text[i:i + 100]}"' for i in range(0, len(wsq_text), 100)]
    out[-1] += ";"
    out += ["", "}  // namespace quorvex::factory_object_data"]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
