-- Which model answered, and what the answer cost.

ALTER TABLE ask_exchange ADD COLUMN model TEXT;
ALTER TABLE ask_exchange ADD COLUMN costUSD DOUBLE;
