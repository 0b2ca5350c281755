/*
 * Keeps the source of a Python module as one constant and hands out a view of it. In that source
 * both public functions only build a dictionary, and one request function posts it as JSON, with
 * address and bearer token read from the environment at each call, and unwraps the reply's
 * "result".
 */
#include "orchestrator/workers/helper_module.h"

namespace qv::workers {

std::string_view helper_module_text() {
  // An HTTP error reply becomes a RuntimeError whose text is the reply's body, so worker code can
  // parse the error id out of it; the bridge tests do. The view points at a literal, so it stays
  // valid for the whole program.
  static constexpr std::string_view kText =
      "\"\"\"워커가 선언된 다른 앱의 동작과 저장 항목을 호출한다.\"\"\"\r\n"
      "\r\n"
      "import json\r\n"
      "import os\r\n"
      "import urllib.error\r\n"
      "import urllib.request\r\n"
      "\r\n"
      "\r\n"
      "def _request(payload):\r\n"
      "    body = json.dumps(payload, ensure_ascii=False).encode(\"utf-8\")\r\n"
      "    request = urllib.request.Request(\r\n"
      "        os.environ[\"QUORVELLANTA_WORKER_API_URL\"],\r\n"
      "        data=body,\r\n"
      "        headers={\r\n"
      "            \"Content-Type\": \"application/json\",\r\n"
      "            \"Authorization\": \"Bearer \" + os.environ[\"QUORVELLANTA_WORKER_TOKEN\"],\r\n"
      "        },\r\n"
      "    )\r\n"
      "    try:\r\n"
      "        with urllib.request.urlopen(request) as response:\r\n"
      "            return json.loads(response.read().decode(\"utf-8\"))[\"result\"]\r\n"
      "    except urllib.error.HTTPError as error:\r\n"
      "        text = error.read().decode(\"utf-8\", errors=\"replace\")\r\n"
      "        raise RuntimeError(text) from error\r\n"
      "\r\n"
      "\r\n"
      "def call_app(app_id, action, args=None, workspace_id=None):\r\n"
      "    return _request({\r\n"
      "        \"kind\": \"call\",\r\n"
      "        \"app_id\": app_id,\r\n"
      "        \"action\": action,\r\n"
      "        \"args\": args,\r\n"
      "        \"workspace_id\": workspace_id,\r\n"
      "    })\r\n"
      "\r\n"
      "\r\n"
      "def read_app_storage(app_id, entry_id, workspace_id=None):\r\n"
      "    return _request({\r\n"
      "        \"kind\": \"read\",\r\n"
      "        \"app_id\": app_id,\r\n"
      "        \"entry_id\": entry_id,\r\n"
      "        \"workspace_id\": workspace_id,\r\n"
      "    })\r\n";
  return kText;
}

}  // namespace qv::workers
