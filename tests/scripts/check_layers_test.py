#!/usr/bin/env python3
"""scripts/check-layers, run on a small src/ tree with the real rules and one planted include."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers"

# (file, include line, accepted)
CASES = [
    ("traffic/a.cpp", '#include "platform/world.hpp"', True),
    ("traffic/a.cpp", '#include "traffic/b.hpp"', True),
    ("traffic/a.cpp", "#include <glm/glm.hpp>", True),
    ("traffic/a.cpp", "#include <vector>", True),
    ("traffic/a.cpp", '#include "engine/store/store_database.hpp"', False),
    ("traffic/a.cpp", '#include "../engine/store/store_database.hpp"', False),
    ("traffic/a.cpp", "#include <sqlite3.h>", False),
    ("traffic/a.cpp", "#include <btBulletDynamicsCommon.h>", False),
    ("traffic/a.cpp", "#include <unistd.h>", False),
    ("traffic/a.cpp", '#include "world/map_format.hpp"', False),
    ("traffic/a.cpp", "#include <nlohmann/json.hpp>", False),
    ("world/a.cpp", "#include <nlohmann/json.hpp>", True),
    ("world/a.cpp", '#include "game/canvas_handler.hpp"', True),
    ("world/a.cpp", '#include "engine/core/world_impl.hpp"', False),
    ("world/a.cpp", "#include <pugixml.hpp>", False),
    ("game/a.cpp", '#include "ads/ad_manager.hpp"', True),
    ("game/a.cpp", '#include "world/map_format.hpp"', False),
    ("effects/a.hpp", '#include "game/canvas_handler.hpp"', True),
    ("effects/a.hpp", '#include "traffic/b.hpp"', False),
    ("crosspromo/a.cpp", "#include <nlohmann/json.hpp>", False),
    ("crosspromo/a.cpp", "#include <httplib.h>", False),
    ("platform/a.hpp", '#include "engine/core/world_impl.hpp"', False),
    ("platform/a.hpp", "#include <spdlog/spdlog.h>", False),
    ("engine/core/a.cpp", "#include <sqlite3.h>", True),
    ("engine/core/a.cpp", '#include "traffic/b.hpp"', False),
    ("app/a.cpp", '#include "engine/core/world_impl.hpp"', True),
    ("newfolder/a.cpp", "#include <vector>", False),
]

EXISTING = ["platform/world.hpp", "traffic/b.hpp", "engine/store/store_database.hpp",
            "engine/core/world_impl.hpp", "world/map_format.hpp", "game/canvas_handler.hpp",
            "ads/ad_manager.hpp"]


class CheckLayers(unittest.TestCase):
    def test_each_include_is_judged_by_its_folders_rule(self):
        for path, line, accepted in CASES:
            with self.subTest(file=path, include=line), tempfile.TemporaryDirectory() as tmp:
                src = Path(tmp) / "src"
                for existing in EXISTING:
                    (src / existing).parent.mkdir(parents=True, exist_ok=True)
                    (src / existing).write_text("// fixture\n")
                shutil.copy(ROOT / "src" / "layers.txt", src / "layers.txt")
                planted = src / path
                planted.parent.mkdir(parents=True, exist_ok=True)
                planted.write_text(f"// fixture\n{line}\n")
                run = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
                self.assertEqual(run.returncode == 0, accepted, run.stderr)
                if not accepted:
                    where = "src/newfolder/" if path.startswith("newfolder") else f"src/{path}:2"
                    self.assertIn(where, run.stderr)

    def test_the_tree_follows_the_rules(self):
        run = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
