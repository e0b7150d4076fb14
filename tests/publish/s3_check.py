#!/usr/bin/python3
"""The independent view of a bucket for the tests: boto3, not Korvane's client.

s3_check.py ENDPOINT BUCKET PREFIX dump     JSON {key: {size, etag, md5, crc32, cache_control}}
s3_check.py ENDPOINT BUCKET PREFIX upload DIR JOBS   uploads every file below DIR (the benchmark),
                                                     prints the seconds the transfers took
Keys come from AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY.
"""
import hashlib
import json
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import boto3
from botocore.config import Config


def client(endpoint, jobs=10):
    return boto3.client("s3", endpoint_url=endpoint, region_name="us-east-1",
                        config=Config(s3={"addressing_style": "path"},
                                      max_pool_connections=max(10, jobs)))


def dump(s3, bucket, prefix):
    result = {}
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket, Prefix=prefix):
        for item in page.get("Contents", []):
            key = item["Key"]
            obj = s3.get_object(Bucket=bucket, Key=key)
            body = obj["Body"].read()
            result[key] = {"size": item["Size"], "etag": item["ETag"].strip('"'),
                           "md5": hashlib.md5(body).hexdigest(),
                           "crc32": obj.get("Metadata", {}).get("crc32", ""),
                           "cache_control": obj.get("CacheControl", "")}
    return result


def upload(s3, bucket, prefix, folder, jobs):
    files = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.startswith("."):
                continue  # the project's lock and staging files
            path = os.path.join(root, name)
            files.append((path, prefix + os.path.relpath(path, folder)))
    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda f: s3.upload_file(f[0], bucket, f[1]), files))


def main():
    endpoint, bucket, prefix, command = sys.argv[1:5]
    if command == "dump":
        json.dump(dump(client(endpoint), bucket, prefix), sys.stdout, ensure_ascii=False)
    elif command == "upload":
        jobs = int(sys.argv[6])
        s3 = client(endpoint, jobs)
        start = time.monotonic()
        upload(s3, bucket, prefix, sys.argv[5], jobs)
        print("%.2f" % (time.monotonic() - start))  # the transfers alone, without start-up
    else:
        sys.exit("unknown command " + command)


main()
